#!/usr/bin/env bash
# Makes docs/pictures/cheque-report.png and help/images/cheque-report.png: the
# cheque report (F6) of the real program under Xvfb, the window alone, in a
# fresh folder that docs/pictures/demo_payees.cpp filled with more cheques
# than the window shows; End brings the newest into view, 1,234,567.89, which
# the amount column shows whole beside the scroll bar.
# BUILD names a configured build folder (default: build, as scripts/run.sh makes it).
set -euo pipefail
source "$(dirname "$0")/demo_folder.sh"
source "$root/docs/pictures/program_windows.sh"
start_program
report=$(open_window "$main" F6 支票報表)
xdotool windowfocus --sync "$report" key End
window_picture "$report" cheque-report
cp "$root/docs/pictures/cheque-report.png" "$root/help/images/cheque-report.png"
