# Sourced by the picture scripts that drive the program on a virtual screen
# (after demo_folder.sh and scripts/virtual_screen.sh, with the program
# started).
#
# open_window WINDOW KEY TITLE: presses KEY in WINDOW until a window titled
# TITLE shows (five tries, for a start-up still busy) and prints its id;
# returns 1, saying so, when none shows.
#
# window_picture WINDOW NAME: saves the window alone as docs/pictures/NAME.png
# once it is still (two grabs alike), and prints the path.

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
