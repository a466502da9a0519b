#!/usr/bin/env bash
# Makes docs/pictures/payee-list.png: the real program under Xvfb, started in
# a fresh folder that docs/pictures/demo_payees.cpp filled with a few payees.
# BUILD names a configured build folder (default: build, as scripts/run.sh makes it).
set -euo pipefail
source "$(dirname "$0")/demo_folder.sh"
"$screenshot" "$root/docs/pictures/payee-list.png" --wait 6 --size 1100x780 -- "$build/vellaro"
