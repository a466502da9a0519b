#!/usr/bin/env bash
# Makes docs/pictures/damaged-database-*.png: the real program under Xvfb,
# started on a database file cut to half beside the day's backup archive. It
# says why the database does not open, offers a restore, and restores from
# Vellaro0.kvb (the keys the pictures show are typed with xdotool).
# BUILD names a configured build folder (default: build, as scripts/run.sh makes it).
set -euo pipefail
source "$(dirname "$0")/demo_folder.sh"
out="$root/docs/pictures"
# A first start writes the day's backup, db/Vellaro0.kvb; then the damage.
"$screenshot" "$work/first.png" --wait 6 --size 1100x780 -- "$build/vellaro" >/dev/null
truncate -s "$(( $(stat -c %s db/Vellaro.kvx) / 2 ))" db/Vellaro.kvx
"$screenshot" "$out/damaged-database-reason.png" --wait 5 --size 1100x780 -- "$build/vellaro"
"$screenshot" "$out/damaged-database-offer.png" --wait 5 --size 1100x780 --keys "Escape" -- "$build/vellaro"
"$screenshot" "$out/damaged-database-restored.png" --wait 5 --size 1100x780 \
    --keys "Escape y End 0 period k v b Return" -- "$build/vellaro"
"$screenshot" "$out/damaged-database-list.png" --wait 5 --size 1100x780 \
    --keys "Escape" -- "$build/vellaro"
