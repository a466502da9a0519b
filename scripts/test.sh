#!/usr/bin/env bash
# Installs what is missing, checks that includes between the program's folders
# keep their order (scripts/layers.py) and that every C++ file follows
# .clang-format (scripts/format.sh --check), starts the PDF printer queue the
# printing tests use, builds every test with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them all; builds the program as
# scripts/run.sh does (Release), failing on any warning; then builds the fuzz
# targets (another build, with clang) and runs each for 30 seconds. Fails when
# the format check, the tests, the release build or the fuzz targets fail (the
# format check does not stop the builds and the tests).
#
# JOBS: how many compiler processes, test programs and format checks run at once (default:
# every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
python3 scripts/layers.py
status=0
bash scripts/format.sh --check || status=1
bash scripts/printer.sh
jobs=${JOBS:-$(nproc)}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLARO_SANITIZE=ON -DVELLARO_TESTS=ON "${launcher[@]}"
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs" || status=$?
# The program as scripts/run.sh builds it, where the optimiser's own warnings
# show, which the test build does not reach.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLARO_TESTS=OFF -DVELLARO_WERROR=ON "${launcher[@]}"
cmake --build build -j "$jobs" || status=1
if [[ -f fuzz/CMakeLists.txt ]]; then
    bash fuzz/run.sh --ci || status=1
fi
exit $status
