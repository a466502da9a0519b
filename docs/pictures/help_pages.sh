#!/usr/bin/env bash
# Makes docs/pictures/help-index.png and help-cheque.png: two help pages drawn
# by Qt's text browser (offscreen), from the repository's help folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -fPIC "$root/docs/pictures/help_pages.cpp" -o "$work/help_pages" $(pkg-config --cflags --libs Qt6Widgets)
QT_QPA_PLATFORM=offscreen "$work/help_pages" "$root/help" "$root/docs/pictures"
