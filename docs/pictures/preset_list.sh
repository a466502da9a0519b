#!/usr/bin/env bash
# Makes docs/pictures/preset-list.png and preset-window.png: the expense
# presets of the real program under Xvfb as the settings window opens them
# (F8, then F7), framed in their grid with the first preset chosen, and the
# preset window that F2 opens over them; each window alone, in a fresh folder
# that docs/pictures/demo_payees.cpp filled.
# BUILD names a configured build folder (default: build, as scripts/run.sh makes it).
set -euo pipefail
source "$(dirname "$0")/demo_folder.sh"
source "$root/docs/pictures/program_windows.sh"
start_program
settings=$(open_window "$main" F8 設定)
presets=$(open_window "$settings" F7 支出摘要列表)
window_picture "$presets" preset-list
preset=$(open_window "$presets" F2 支出摘要資料)
window_picture "$preset" preset-window
