#!/usr/bin/env bash
# The road of a cheque on the real program under Xvfb, by keys as a person
# would press them, saving a picture of each window into docs/pictures/.
# Usage: bash scripts/walk.sh [program]   (default: build/vellaro)
# Needs Xvfb, xdotool and imagemagick (scripts/deps.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$here/build/vellaro}")
pictures="$here/docs/pictures"
mkdir -p "$pictures"
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp &
xvfb=$!
cleanup() {
    [[ -n "${app:-}" ]] && kill "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display ASAN_OPTIONS=detect_leaks=0
sleep 1

shot() {  # shot NAME: the whole screen once the window has settled
    sleep 1.5
    import -window root "$pictures/$1.png"
    echo "saved docs/pictures/$1.png"
}
key() {  # key KEY...: to the newest visible window (no window manager gives focus)
    local id
    id=$(xdotool search --onlyvisible --name . | tail -1)
    xdotool windowfocus --sync "$id"
    xdotool key --delay 100 "$@"
}

cd "$work"
"$program" &
app=$!
xdotool search --sync --onlyvisible --name . >/dev/null
shot walk-payee-list
key F2
shot walk-payee-editor
key Escape
sleep 0.5
key F5
shot walk-cheque-print
key Escape
sleep 0.5
key F6
shot walk-cheque-report
key Escape
