# Sourced by the picture scripts: builds the program and the demo filler,
# makes a fresh temporary folder (removed at exit), goes into it and fills it
# with a few payees (docs/pictures/demo_payees.cpp). Sets root, build, work
# and screenshot. BUILD names a configured build folder (default: build, as
# scripts/run.sh makes it); SCREENSHOT the screenshot tool.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD:-$root/build}"
[[ -f "$build/build.ninja" ]] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLARO_TESTS=OFF
cmake --build "$build" --target vellaro vellaro_demo_payees
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/vellaro_demo_payees"
screenshot="${SCREENSHOT:-/work/shared/tools/screenshot}"
