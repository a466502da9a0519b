#!/usr/bin/env bash
# Makes docs/pictures/payee-list.png: the real program under Xvfb, started in
# a fresh folder that docs/pictures/demo_payees.cpp filled with a few payees.
# BUILD names a configured build folder (default: build, as scripts/run.sh makes it).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD:-$root/build}"
[[ -f "$build/build.ninja" ]] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLARO_TESTS=OFF
cmake --build "$build" --target vellaro vellaro_demo_payees
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/vellaro_demo_payees"
screenshot="${SCREENSHOT:-/work/shared/tools/screenshot}"
"$screenshot" "$root/docs/pictures/payee-list.png" --wait 6 --size 1100x780 -- "$build/vellaro"
