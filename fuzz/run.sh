#!/usr/bin/env bash
# Builds the libFuzzer programs (fuzz/NAME_fuzz.cpp) in build-fuzz with clang
# and runs them.
#
#   bash fuzz/run.sh --ci                  every program for 30 seconds (scripts/test.sh)
#   bash fuzz/run.sh SECONDS [NAME...]     the named programs (default: all) for SECONDS each
#
# Each program's corpus grows in build-fuzz/corpus/NAME, seeded from
# fuzz/corpus/NAME when that exists; its output goes to build-fuzz/logs/NAME.log.
# A crash, leak, sanitizer report or timeout leaves the input in
# build-fuzz/artifacts/NAME/ and makes the script fail. JOBS: how many compiler
# processes the build runs at once (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '5,6p' "$0" >&2; exit 2; }
case "${1:-}" in
    --ci) seconds=30; shift; [[ $# -eq 0 ]] || usage ;;
    ''|*[!0-9]*) usage ;;
    *) seconds=$1; shift ;;
esac
names=("$@")
if ((${#names[@]} == 0)); then
    for src in fuzz/*_fuzz.cpp; do
        [[ -e $src ]] || continue
        name=$(basename "$src" .cpp)
        names+=("${name%_fuzz}")
    done
fi
if ((${#names[@]} == 0)); then
    echo "fuzz: no fuzz/*_fuzz.cpp"
    exit 0
fi
targets=()
for name in "${names[@]}"; do
    [[ -f fuzz/${name}_fuzz.cpp ]] || { echo "fuzz: no fuzz/${name}_fuzz.cpp" >&2; exit 2; }
    targets+=("${name}_fuzz")
done

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELLARO_FUZZ=ON -DVELLARO_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "${JOBS:-$(nproc)}" --target "${targets[@]}"

failed=()
scratch=
# An interrupted run leaves no scratch folder behind in /dev/shm either.
trap '[[ -n $scratch ]] && rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM
for name in "${names[@]}"; do
    corpus=build-fuzz/corpus/$name
    artifacts=build-fuzz/artifacts/$name/
    log=build-fuzz/logs/$name.log
    # The program's TMPDIR, removed after the run. In memory where the
    # machine has /dev/shm: the database target flushes a 1 MB file at every
    # open and commit, which on a disk costs most of each run.
    if [[ -d /dev/shm && -w /dev/shm ]]; then
        scratch=$(mktemp -d "/dev/shm/vellaro-fuzz-$name.XXXXXX")
    else
        scratch=$PWD/build-fuzz/tmp/$name
        rm -rf "$scratch"
        mkdir -p "$scratch"
    fi
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
    seeds=()
    [[ -d fuzz/corpus/$name ]] && seeds=("fuzz/corpus/$name")
    echo "fuzz: $name for ${seconds}s (log $log)"
    if ! TMPDIR=$scratch "build-fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=25 \
            -rss_limit_mb=2048 -artifact_prefix="$artifacts" -print_final_stats=1 \
            "$corpus" "${seeds[@]}" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "fuzz: $name FAILED; the input is in $artifacts" >&2
        failed+=("$name")
    else
        grep -E '^stat::number_of_executed_units' "$log" || true
    fi
    rm -rf "$scratch"
done
if ((${#failed[@]})); then
    echo "fuzz: failed: ${failed[*]}" >&2
    exit 1
fi
