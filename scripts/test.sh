#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them all; then the fuzz targets for a
# bounded time when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLARO_SANITIZE=ON -DVELLARO_TESTS=ON
cmake --build build-test -j "$jobs"
if [[ -f fuzz/CMakeLists.txt ]]; then
    bash fuzz/run.sh --ci
fi
ctest --test-dir build-test --output-on-failure -j "$jobs"
