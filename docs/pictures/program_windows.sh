# Sourced by the picture scripts that show the real program's windows, after
# demo_folder.sh.
#
# start_program: starts the program (in the demo folder) on a virtual screen
# of its own (scripts/virtual_screen.sh), both ended with the script, and sets
# `main` to its main window once the start-up's daily backup is done; stops
# the script, saying so, when the screen does not start.
#
# open_window WINDOW KEY TITLE: presses KEY in WINDOW until a window titled
# TITLE shows (five tries, for a start-up still busy) and prints its id;
# returns 1, saying so, when none shows.
#
# window_picture WINDOW NAME: saves the window alone as docs/pictures/NAME.png
# once it is still (two grabs alike), and prints the path.

source "$root/scripts/virtual_screen.sh"

program=
start_program() {
    trap 'kill $program 2>/dev/null; stop_virtual_screen; rm -rf "$work"' EXIT
    start_virtual_screen 1100x780 || exit 1
    unset QT_QPA_PLATFORM
    "$build/vellaro" >/dev/null 2>&1 &
    program=$!
    main=$(timeout 30 xdotool search --sync --onlyvisible --name '^維拉羅$' | tail -1)
    sleep 4
}

open_window() {
    local from=$1 key=$2 title=$3 id
    for _ in 1 2 3 4 5; do
        xdotool windowfocus --sync "$from" key "$key"
        id=$(timeout 5 xdotool search --sync --onlyvisible --name "^$title\$" | tail -1) && {
            echo "$id"
            return 0
        }
    done
    echo "$(basename "$0"): $key opened no window \"$title\"" >&2
    return 1
}

window_picture() {
    local window=$1 previous="" now
    for _ in $(seq 1 50); do
        sleep 0.3
        now=$(import -window "$window" ppm:- | md5sum)
        [[ "$now" == "$previous" ]] && break
        previous=$now
    done
    import -window "$window" -define png:exclude-chunks=date,time "$root/docs/pictures/$2.png"
    echo "$root/docs/pictures/$2.png"
}
