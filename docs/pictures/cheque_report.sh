#!/usr/bin/env bash
# Makes docs/pictures/cheque-report.png and help/images/cheque-report.png: the
# cheque report (F6) of the real program under Xvfb, the window alone, in a
# fresh folder that docs/pictures/demo_payees.cpp filled with more cheques
# than the window shows; End brings the newest into view, 1,234,567.89, which
# the amount column shows whole beside the scroll bar.
# BUILD names a configured build folder (default: build, as scripts/run.sh makes it).
set -euo pipefail
source "$(dirname "$0")/demo_folder.sh"
source "$root/scripts/virtual_screen.sh"
source "$root/docs/pictures/window_picture.sh"
trap 'kill $program 2>/dev/null; stop_virtual_screen; rm -rf "$work"' EXIT
program=
start_virtual_screen 1100x780 || exit 1
unset QT_QPA_PLATFORM
"$build/vellaro" >/dev/null 2>&1 &
program=$!
main=$(timeout 30 xdotool search --sync --onlyvisible --name '^維拉羅$' | tail -1)
sleep 4  # the start-up's daily backup
report=$(open_window "$main" F6 支票報表)
xdotool windowfocus --sync "$report" key End
window_picture "$report" cheque-report
cp "$root/docs/pictures/cheque-report.png" "$root/help/images/cheque-report.png"
