#!/usr/bin/env bash
# Makes docs/pictures/cheque-report.png and help/images/cheque-report.png: the
# cheque report (F6) of the real program under Xvfb, the window alone, in a
# fresh folder that docs/pictures/demo_payees.cpp filled (its newest cheque
# carries 1,234,567.89, which the amount column shows whole).
# BUILD names a configured build folder (default: build, as scripts/run.sh makes it).
set -euo pipefail
source "$(dirname "$0")/demo_folder.sh"
source "$root/scripts/virtual_screen.sh"
trap 'kill $program 2>/dev/null; stop_virtual_screen; rm -rf "$work"' EXIT
program=
start_virtual_screen 1100x780 || exit 1
unset QT_QPA_PLATFORM
"$build/vellaro" >/dev/null 2>&1 &
program=$!
main=$(timeout 30 xdotool search --sync --onlyvisible --name '^維拉羅$' | tail -1)
sleep 4  # the start-up's daily backup
report=""
for _ in 1 2 3 4 5; do
    xdotool windowfocus --sync "$main" key F6
    report=$(timeout 5 xdotool search --sync --onlyvisible --name '^支票報表$' | tail -1) && break
done
[[ -n "$report" ]] || { echo "cheque_report.sh: F6 opened no report" >&2; exit 1; }
xdotool windowfocus --sync "$report"
# Taken once the window is still.
previous=""
for _ in $(seq 1 50); do
    sleep 0.3
    now=$(import -window "$report" ppm:- | md5sum)
    [[ "$now" == "$previous" ]] && break
    previous=$now
done
import -window "$report" -define png:exclude-chunks=date,time "$root/docs/pictures/cheque-report.png"
cp "$root/docs/pictures/cheque-report.png" "$root/help/images/cheque-report.png"
echo "$root/docs/pictures/cheque-report.png"
