#!/usr/bin/env bash
# Reproduces the figures bench/README.md states, in one run: builds the
# benchmarks (Release, in build-bench) and runs
#   1. the program at 10,000, 100,000 and 1,000,000 payees (30,000, 300,000
#      and 3,000,000 cheques) beside its floor (bench/program/list_floor.cpp):
#      start-ups, memory, the first start of a day, filters, the list, the
#      cheque report, printing, backup and restore;
#   2. the engine against SQLite and LMDB at 10,000, 100,000 and 1,000,000
#      records, with the synced commits timed one by one beside the disk's
#      fsync floor and the reads on ours and LMDB side by side.
# Everything goes to standard output (Markdown tables); progress to standard
# error. Run by hand, on a machine as quiet as can be had; never a test.
#
#   bash bench/run.sh            # 5 to 10 minutes after the build
#   bash bench/run.sh --quick    # 10,000 and 100,000 only, a few minutes
#
# JOBS: how many compiler processes the build runs at once (default: every core;
# on a machine shared with others, JOBS=4).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0
[[ ${1:-} == --quick ]] && quick=1

bash scripts/deps.sh >&2
bash scripts/printer.sh >&2
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLARO_BENCH=ON -DVELLARO_TESTS=OFF >&2
cmake --build build-bench -j "${JOBS:-$(nproc)}" >&2

echo "# Benchmark run of $(date -u '+%Y-%m-%d %H:%M') UTC, commit $(git rev-parse --short HEAD)"
echo
echo "$(nproc) processors; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "## The program beside its floor"
echo
if ((quick)); then
    QT_QPA_PLATFORM=offscreen build-bench/bench/program_speed_bench --sizes=10000,100000 --rounds=3
else
    QT_QPA_PLATFORM=offscreen build-bench/bench/program_speed_bench
fi
echo
echo "## The engine against SQLite and LMDB"
echo
if ((quick)); then
    build-bench/bench/vellaro_bench
else
    build-bench/bench/vellaro_bench --large
fi
