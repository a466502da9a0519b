#!/usr/bin/env bash
# The road of a cheque on the real program under Xvfb, by keys and clicks as a
# person would make them, saving a picture of each window into docs/pictures/
# (walk-NN-name.png, numbered in road order), the printed cheque as a PNG,
# and beside the road a refused amount (refused-amount.png) and the report as
# the queue printed it (printed-report.png).
#
# Usage: bash scripts/walk.sh [program]   (default: build/vellaro, built when
# missing). WALK_TIMEOUT: seconds to wait for each window (default 30).
# Needs what scripts/deps.sh installs (Xvfb, xdotool, imagemagick, poppler,
# cups with the PDF printer); starts the
# "VellaroPDF" queue itself (scripts/printer.sh).
#
# No window manager runs: a key goes to the window given the input focus
# (xdotool windowfocus), a click to a place inside a window. Chinese text is
# typed by `xdotool type` through characters bound to spare key codes
# (type_text), so no input method is needed. Every wait is for
# a window by its title (or for a file), with a time limit; a step that does not
# come about stops the walk with the name of that step.
set -euo pipefail
export LC_ALL=C.UTF-8  # characters, not bytes, in ${text:i:1}
here=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z "${1:-}" && ! -x "$here/build/vellaro" ]]; then
    [[ -f "$here/build/build.ninja" ]] || cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$here/build" -j "${JOBS:-$(nproc)}" --target vellaro
fi
program=$(realpath "${1:-$here/build/vellaro}")
pictures="$here/docs/pictures"
limit=${WALK_TIMEOUT:-30}  # seconds to wait for a window or a file
password=walk2026

step="start"
fail() {
    echo "walk.sh: step \"$step\" broke: $*" >&2
    # What the screen showed and what the program said, for a look.
    if [[ -n "${DISPLAY:-}" ]] && import -window root /tmp/walk-failure.png 2>/dev/null; then
        echo "walk.sh: the screen at that moment: /tmp/walk-failure.png" >&2
    fi
    [[ -s "${work:-}/program.log" ]] && cp "$work/program.log" /tmp/walk-failure.log &&
        echo "walk.sh: the program's output: /tmp/walk-failure.log" >&2
    exit 1
}
trap 'fail "a command failed (line $LINENO)"' ERR
[[ -x "$program" ]] || fail "no program at $program (build it first)"
mkdir -p "$pictures"
work=$(mktemp -d)
folder="$work/folder"      # the program's current directory: db/ goes here
files="$work/files"        # what the person saves: export, backup
mkdir -p "$folder" "$files" "$work/bin"

bash "$here/scripts/printer.sh" || fail "the VellaroPDF printer queue cannot be started"
# Jobs of a user the system does not know land in cups-pdf's anonymous folder,
# apart from whatever else prints to the queue meanwhile.
export CUPS_USER=vellaro-walk
pdfs=/var/spool/cups-pdf/ANONYMOUS

source "$here/scripts/virtual_screen.sh"
cleanup() {
    [[ -n "${app:-}" ]] && kill "$app" 2>/dev/null
    stop_virtual_screen
    rm -rf "$work"
}
trap cleanup EXIT
step="the virtual screen"
start_virtual_screen 1280x900 || fail "no virtual screen"
export ASAN_OPTIONS=detect_leaks=0 PATH="$work/bin:$PATH"
mapfile -t spare_keys < <(xmodmap -pke | awk 'NF == 3 {print $2}')

# ---- helpers ----

# window TITLE: waits for a visible window of exactly that title and makes it
# the current one ($win), with the input focus.
window() {
    win=$(timeout "$limit" xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | tail -1) || true
    [[ -n "$win" ]] || fail "no window \"$1\" within ${limit}s"
    xdotool windowfocus --sync "$win"
}
# open_window KEY TITLE: KEY in the current window opens the window TITLE, which
# becomes the current one. The key is pressed again while the window does not
# come: the payee list ignores keys while its start-up's daily backup runs.
open_window() {
    local end=$((SECONDS + limit))
    while :; do
        key "$1"
        win=$(timeout 5 xdotool search --sync --onlyvisible --name "^$2\$" 2>/dev/null | tail -1) || true
        [[ -n "$win" ]] && break
        ((SECONDS < end)) || fail "$1 opened no window \"$2\" within ${limit}s"
    done
    xdotool windowfocus --sync "$win"
}
# gone: waits until the current window is no longer shown.
gone() {
    local end=$((SECONDS + limit))
    while xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$win"; do
        ((SECONDS < end)) || fail "window $win still shown after ${limit}s"
        sleep 0.1
    done
}
key() { xdotool windowfocus --sync "$win"; xdotool key --delay 80 "$@"; }
# type_text TEXT: types into the focused control of the current window. The
# characters the keyboard map lacks (Chinese, the user-defined area) are first
# bound to spare key codes: left to `xdotool type`, each would be bound for the
# moment of its key press only, and the program may read the key after the
# binding is gone and lose the character.
type_text() {
    local c i n=0 bindings=()
    for ((i = 0; i < ${#1}; i++)); do
        c=${1:i:1}
        [[ "$c" == [[:print:]] && $(printf '%d' "'$c") -lt 127 ]] && continue
        ((n < ${#spare_keys[@]})) || fail "more than ${#spare_keys[@]} different characters in \"$1\""
        bindings+=(-e "keycode ${spare_keys[n]} = $(printf 'U%04X' "'$c")")
        n=$((n + 1))
    done
    if ((n)); then
        xmodmap "${bindings[@]}"
        sleep 0.3  # the program takes in the new map before the first key
    fi
    xdotool windowfocus --sync "$win"
    xdotool type --delay 60 -- "$1"
}
# click X Y [KEYS]: a left click at a place of the current window (KEYS held, e.g. ctrl).
click() {
    if [[ -n "${3:-}" ]]; then xdotool keydown "$3"; fi
    xdotool mousemove --window "$win" --sync "$1" "$2" click 1
    if [[ -n "${3:-}" ]]; then xdotool keyup "$3"; fi
}
double_click() { xdotool mousemove --window "$win" --sync "$1" "$2" click --repeat 2 --delay 80 1; }
# choose X Y KEY: opens the drop-down list at a place and takes the item KEY
# moves to (Home, End, Down ...).
choose() {
    click "$1" "$2"
    xdotool key --delay 200 "$3" Return
}
# field X Y TEXT: clicks into a text box, replaces its text by TEXT.
field() { click "$1" "$2"; key ctrl+a; type_text "$3"; }
# file_dialog TITLE PATH [PICTURE]: types PATH into a file dialog and takes it.
# Return may first go to the name completer's list when that has popped up:
# it is pressed again while the dialog stays.
file_dialog() {
    window "$1"
    local dialog=$win end=$((SECONDS + limit)) n
    key ctrl+a; type_text "$2"
    [[ -n "${3:-}" ]] && shot "$3"
    while xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$dialog"; do
        ((SECONDS < end)) || fail "the file dialog \"$1\" did not take $2"
        xdotool windowfocus --sync "$dialog" 2>/dev/null && xdotool key Return 2>/dev/null || true
        for n in $(seq 20); do
            xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$dialog" || break
            sleep 0.1
        done
    done
}
# answer TITLE KEY: waits for a message window and answers it (F4 yes, Escape no).
answer() { window "$1"; key "$2"; gone; }
# shot NAME: a picture of the current window once it has stopped changing.
shot() {
    local previous="" now end=$((SECONDS + limit))
    while :; do
        sleep 0.3
        now=$(import -window "$win" ppm:- 2>/dev/null | md5sum)
        [[ "$now" == "$previous" ]] && break
        ((SECONDS < end)) || fail "window $win did not settle for its picture"
        previous=$now
    done
    import -window "$win" -define png:exclude-chunks=date,time "$pictures/$1.png"
    echo "saved docs/pictures/$1.png"
}
# new_pdf COUNT: waits for the printer queue to have written COUNT more PDFs than
# $printed_before, and sets $pdf to the newest.
new_pdf() {
    local end=$((SECONDS + limit * 2)) n
    while :; do
        n=$(find "$pdfs" -maxdepth 1 -name 'Vellaro_cheque*.pdf' 2>/dev/null | wc -l)
        ((n >= printed_before + $1)) && break
        ((SECONDS < end)) || fail "the printer queue wrote $((n - printed_before)) of $1 PDFs"
        sleep 0.3
    done
    pdf=$(ls -t "$pdfs"/Vellaro_cheque*.pdf | head -1)
    sleep 1  # cups-pdf writes in place: let it finish the file
}
pdf_count() { printed_before=$(find "$pdfs" -maxdepth 1 -name 'Vellaro_cheque*.pdf' 2>/dev/null | wc -l); }
# report_pdf: waits for the queue to write one more PDF of any name than
# $printed_before counted (all_pdf_count), and sets $pdf to it.
all_pdf_count() { printed_before=$(find "$pdfs" -maxdepth 1 -name '*.pdf' 2>/dev/null | wc -l); }
report_pdf() {
    local end=$((SECONDS + limit * 2))
    until (($(find "$pdfs" -maxdepth 1 -name '*.pdf' 2>/dev/null | wc -l) > printed_before)); do
        ((SECONDS < end)) || fail "the printer queue wrote no PDF of the report"
        sleep 0.3
    done
    pdf=$(ls -t "$pdfs"/*.pdf | head -1)
    sleep 1  # cups-pdf writes in place: let it finish the file
}
start_program() {
    (cd "$folder" && exec "$program") >>"$work/program.log" 2>&1 &
    app=$!
}
# ended: waits for the program to end by itself.
ended() {
    local end=$((SECONDS + limit)) state
    while state=$(awk '{print $3}' "/proc/$app/stat" 2>/dev/null) && [[ "$state" != Z ]]; do
        ((SECONDS < end)) || fail "the program did not end within ${limit}s"
        sleep 0.1
    done
    local status=0
    wait "$app" || status=$?
    app=""
    ((status == 0)) || fail "the program ended with status $status: $(tail -3 "$work/program.log")"
}
# The payee list's grid: the middle of grid row N (1 = first payee).
row_y() { echo $((187 + 30 * ($1 - 1))); }

# ---- the road ----

step="first start"
start_program
window "維拉羅"
main=$win
shot walk-01-payee-list

step="settings window"
open_window F8 "設定"
settings=$win
shot walk-02-settings

step="set a password"
click 220 230              # 設定密碼
window "更改密碼"
click 300 78; type_text "$password"
click 300 118; type_text "$password"
shot walk-03-password
click 165 177              # 確定
answer "信息" F4           # 密碼已成功更改.

step="expense category and preset"
win=$settings; key F7
window "支出摘要列表"
presets=$win
key F2
window "支出摘要資料"
preset=$win
click 500 48               # 加入類別
window "輸入字串"
type_text "辦公室"
shot walk-04-new-category
key F4; gone
win=$preset
field 450 110 "文具及印刷"
shot walk-05-expense-preset
key F4; gone
win=$presets
shot walk-06-expense-presets
key Escape; gone
win=$settings; key Escape; gone

# pick_preset: in the expense presets opened for a choice, the second preset
# (辦公室 文具及印刷) by a double click.
pick_preset() {
    window "支出摘要列表"
    double_click 300 112
    gone
}
# add_payee NAME AMOUNT [NEW_CATEGORY] [PICTURE]: F2 in the payee list, the
# payee's expense preset picked from the list (the second preset, 辦公室).
add_payee() {
    win=$main; open_window F2 "收款人資料"
    local editor=$win
    if [[ -n "${3:-}" ]]; then
        click 525 44           # 加入 (payee category)
        window "輸入字串"
        type_text "$3"
        key F4; gone
        win=$editor
    fi
    field 466 144 "$1"
    field 316 244 "$2"
    click 540 294              # 選擇類別
    pick_preset
    win=$editor
    [[ -n "${4:-}" ]] && shot "$4"
    key F4; gone
}
step="payee category and a Chinese payee"
add_payee "陳大文" "1234.5" "供應商" walk-07-payee-editor
step="an English payee"
add_payee "Acme Trading Company Limited" "880" "海外供應商"
step="a payee with a user-defined character"
add_payee "$(printf '李\xee\x80\x80明')" "66.6"
win=$main
choose 565 127 Home        # 收款人類別: 所有 (adding moved it to the new payee's)
shot walk-08-payees

step="cheque print window for one payee"
click 290 "$(row_y 3)"     # 陳大文
open_window F5 "支票列印"
printing=$win
shot walk-09-cheque-print-empty

step="design a layout"
click 857 77               # 加入 (layout)
window "支票格式設定"
designer=$win
field 612 449 "匯豐銀行"
field 130 521 "5"          # 列印左距 (mm)
key ctrl+s                 # keep it as a template as well
answer "信息" F4           # 儲存現設定為範本嗎?
win=$designer
shot walk-10-layout-designer
key F4; gone

step="a layout from the template"
win=$printing
click 857 77
window "支票格式設定"
designer=$win
click 300 449              # 載入 the template
field 612 449 "恒生銀行"
shot walk-11-layout-from-template
key F4; gone

step="print one cheque"
win=$printing
field 365 413 "-1234.5"    # refused while it is typed: the words line says why
shot refused-amount
field 365 413 "12345.6"
key Return
shot walk-12-cheque-print
pdf_count
key F11
gone
new_pdf 1
pdftoppm -r 60 -png -singlefile "$pdf" "$pictures/walk-13-printed-cheque"
echo "saved docs/pictures/walk-13-printed-cheque.png"

step="print a batch of two cheques"
# Rows 2 and 3: the payee of row 1 has a character no installed font draws,
# and a batch refuses its cheque.
win=$main
click 290 "$(row_y 2)"
click 290 "$(row_y 3)" ctrl
shot walk-14-batch-selected
pdf_count
key F5
new_pdf 2

step="cheque report"
open_window F6 "支票報表"
report=$win
shot walk-15-cheque-report

step="record editor"
key F3
window "更改支票記錄"
field 266 224 "12000"
shot walk-16-record-editor
key F4; gone

step="print the report"
win=$report
key F11
window "列印報表"
preview=$win
shot walk-17-report-preview
all_pdf_count
click 51 23                # 列印: Qt's print dialog, on the queue
window "列印"
key Return
gone
report_pdf
# The queue's A4 sheet carries the landscape page turned a quarter: turned
# back for reading.
pdftoppm -r 80 -png -singlefile "$pdf" "$work/printed-report"
convert "$work/printed-report.png" -rotate 90 -define png:exclude-chunks=date,time "$pictures/printed-report.png"
echo "saved docs/pictures/printed-report.png"
win=$preview
key Escape; gone
win=$report; key Escape; gone

step="export the payee list"
win=$main; open_window F8 "設定"
settings=$win
click 580 230              # 匯出資料
file_dialog "匯出資料" "$files/payees.xls" walk-18-export-file
answer "信息" Escape       # 已成功匯出資料, 開啟嗎? No
[[ -s "$files/payees.xls" ]] || fail "no workbook written"

step="import the workbook"
win=$settings; key F8
window "資料匯入"
import=$win
click 536 136              # 選擇類別
pick_preset
win=$import
choose 310 44 End          # into the second payee category
shot walk-19-import
key F8
file_dialog "開啟" "$files/payees.xls"
# One message per refused row, then the closing one.
while :; do
    window "信息"
    message=$win
    key F4; gone
    xdotool search --onlyvisible --name "^信息\$" >/dev/null 2>&1 || break
done
win=$import; key Escape; gone
win=$settings; key Escape; gone
win=$main
shot walk-20-payees-imported

step="back up by hand"
win=$main; open_window F8 "設定"
settings=$win
key F9
window "備份"
backup=$win
shot walk-21-backup
click 715 48               # 執行備份
file_dialog "另存新檔" "$files/Vellaro.kvb"
answer "信息" F4           # 備份完成.
[[ -s "$files/Vellaro.kvb" ]] || fail "no backup archive written"
win=$backup; key Escape; gone
win=$settings; key Escape; gone

step="delete a payee"
win=$main
field 216 127 "陳大文"
key Return                 # lists the payees of that name
click 290 "$(row_y 1)"
key F4
window "信息"
shot walk-22-delete-payee
key F4; gone
win=$main
shot walk-23-payee-deleted

step="restore the backup"
open_window F8 "設定"
key F9
window "備份"
click 715 108              # 執行修復
file_dialog "開啟" "$files/Vellaro.kvb"
window "信息"              # 修復會取代現有的資料庫, 確定嗎?
shot walk-24-restore-question
key F4; gone
window "信息"              # 修復完成. 請重新執行程式.
shot walk-25-restored
key F4
ended

step="start again and log in"
start_program
window "密碼"
type_text "$password"
shot walk-26-login
key Return; gone
window "維拉羅"
main=$win
shot walk-27-payees-restored

step="help page"
open_window F1 "收款人列表 — 說明"
shot walk-28-help
key Escape; gone
win=$main

step="close the program"
key F12
answer "信息" F4           # 關閉系統?
ended
echo "walk.sh: the whole road walked"
