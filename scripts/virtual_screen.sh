# Sourced by the scripts that run the program on a virtual screen (Xvfb) that
# nobody sees: scripts/run.sh, scripts/walk.sh, docs/pictures/cheque_report.sh
# and docs/pictures/preset_list.sh.
#
# start_virtual_screen WIDTHxHEIGHT starts Xvfb on the first display number
# from 99 on that no server holds (no socket, no lock file), in a session of
# its own (a terminal's Ctrl+C must not reach it before the program it
# carries), waits until it answers, exports DISPLAY and sets
# virtual_screen_pid. The screen that answers must be the one started here:
# its lock file names its process. A number another server took between the
# look and the start is passed over, so a script never drives another
# program's screen. Returns 1, saying so on standard error, when no screen
# starts; the caller stops then.
#
# stop_virtual_screen ends that screen and waits for its end (at most 5 s).
#
# Needs Xvfb and xdotool (scripts/deps.sh installs both).

virtual_screen_pid=

start_virtual_screen() {
    local geometry=$1 number lock owner
    for number in $(seq 99 199); do
        [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]] && continue
        setsid Xvfb ":$number" -screen 0 "${geometry}x24" -nolisten tcp >/dev/null 2>&1 &
        virtual_screen_pid=$!
        lock=/tmp/.X$number-lock
        for _ in $(seq 100); do
            kill -0 "$virtual_screen_pid" 2>/dev/null || break
            if DISPLAY=":$number" xdotool getmouselocation >/dev/null 2>&1; then
                owner=$(tr -d ' \n' <"$lock" 2>/dev/null) || owner=
                if [[ "$owner" == "$virtual_screen_pid" ]]; then
                    export DISPLAY=":$number"
                    return 0
                fi
                break
            fi
            sleep 0.1
        done
        # Another server holds the number, or this one did not come up.
        kill "$virtual_screen_pid" 2>/dev/null || true
        wait "$virtual_screen_pid" 2>/dev/null || true
        virtual_screen_pid=
        # A server that dies at once for any number will not start at all.
        [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]] || break
    done
    echo "$(basename "$0"): the virtual screen (Xvfb) did not start" >&2
    return 1
}

stop_virtual_screen() {
    [[ -n "$virtual_screen_pid" ]] || return 0
    if kill "$virtual_screen_pid" 2>/dev/null; then
        for _ in $(seq 50); do kill -0 "$virtual_screen_pid" 2>/dev/null || break; sleep 0.1; done
    fi
    virtual_screen_pid=
}
