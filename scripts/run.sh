#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it in the current
# directory (its data folder is ./db). Without a display it runs under xvfb-run.
set -euo pipefail
here="$(pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLARO_TESTS=OFF
cmake --build "$root/build" -j "$(nproc)" --target vellaro
cd "$here"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    exec xvfb-run -a "$root/build/vellaro" "$@"
fi
exec "$root/build/vellaro" "$@"
