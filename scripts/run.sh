#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it in the current
# directory (its data folder is ./db).
#
# Without a display (no DISPLAY or WAYLAND_DISPLAY) the program runs on a
# virtual screen (Xvfb) that nobody sees: the script says so, saves a picture
# of the program's first window as ./vellaro-window.png, prints that path and
# keeps the program running until Ctrl+C.
#
# JOBS: how many compiler processes the build runs at once (default: every core).
set -euo pipefail
here="$(pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs=${JOBS:-$(nproc)}
bash "$root/scripts/deps.sh"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLARO_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$root/build" -j "$jobs" --target vellaro
cd "$here"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    exec "$root/build/vellaro" "$@"
fi

picture="$here/vellaro-window.png"
source "$root/scripts/virtual_screen.sh"
app=
# The program goes before its screen, so it does not die of a lost display.
# (A program started with & by this script ignores Ctrl+C; it is ended here.)
stop() {
    if [[ -n "$app" ]] && kill "$app" 2>/dev/null; then
        for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    fi
    stop_virtual_screen
}
trap stop EXIT
trap 'echo; echo "run.sh: stopped"; exit 130' INT TERM
start_virtual_screen 1280x900 || exit 1

echo "run.sh: no display here, so the program runs on a virtual screen (Xvfb $DISPLAY) that nobody sees."
echo "run.sh: a picture of its first window goes to $picture"
"$root/build/vellaro" "$@" &
app=$!
echo "run.sh: stop it with Ctrl+C (or: kill $app)"

# The first window the program shows: the payee list, or the login when a
# password is set. Its picture is taken once it has stopped changing.
window=
for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | head -1) || true
    [[ -n "$window" ]] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
if [[ -n "$window" ]]; then
    previous=
    for _ in $(seq 50); do
        sleep 0.3
        now=$(import -window "$window" ppm:- 2>/dev/null | md5sum)
        [[ "$now" == "$previous" ]] && break
        previous=$now
    done
    import -window "$window" "$picture"
    echo "run.sh: the window \"$(xdotool getwindowname "$window")\" is on the screen; its picture: $picture"
elif kill -0 "$app" 2>/dev/null; then
    echo "run.sh: the program showed no window within a minute; it is still running" >&2
fi
status=0
wait "$app" || status=$?
app=
echo "run.sh: the program ended (status $status)"
exit "$status"
