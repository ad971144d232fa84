#!/usr/bin/env bash
# The Windows program end to end under Wine on a virtual display, driven with xdotool as an
# operator would: initialize with Enter, inspection start with the mouse, the limit-over's log and
# capture file, a screenshot, Enter on the clicked button (the next inspection), and the exit
# button.
#
#   e2e_wine.sh PREFIX BUILD MODE [LINUX_PROGRAM]
#
# MODE "builtin" runs on the built-in simulated board, and the title says so; "caio" puts our
# CAIO.DLL beside the program and sets nothing, as a double click would start it: the program
# must take the library (its title without the simulated board's mark), and then, started once
# more without the library and QUORVEL_DRIVER=caio, report the missing library at initialize. With
# LINUX_PROGRAM the Linux program does the same inspection first, and both capture files must be
# the same bytes. The screenshot and the capture stay in BUILD/e2e-MODE/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_env.sh
. "$here/wine_env.sh"
# shellcheck source=../../scripts/lib/virtual_display.sh
. "$here/../../scripts/lib/virtual_display.sh"
prefix=$1
build=$(cd "$2" && pwd)
mode=$3
linux_program=${4:-}
[ -z "$linux_program" ] || linux_program=$(cd "$(dirname "$linux_program")" && pwd)/$(basename "$linux_program")
program=$build/app/quorvel.exe
probe=$build/tests/windows/window_text.exe
library=$build/tests/windows/caio_dll/CAIO.DLL
out=$build/e2e-$mode
rm -rf "$out"
mkdir -p "$out"

wine_prefix "$prefix"
work=$(mktemp -d)
app_pid=
# The display, the program and the scratch folder end together, whatever way the script ends.
start_display_session "$work" || { echo "Environment: no virtual display for Wine." >&2; exit 1; }

fail() { echo "FAIL ($mode): $*" >&2; exit 1; }

reference=
if [ -n "$linux_program" ]; then
  mkdir -p "$work/linux"
  (cd "$work/linux" && QUORVEL_DEMO_CLICK=1 QUORVEL_SCREENSHOT=linux.png \
    "$here/../../scripts/demo-inspection.sh" "$linux_program" >/dev/null) ||
    fail "the Linux program's inspection did not complete"
  reference=$work/linux/Quorvel.csv
fi

cp "$program" "$work/quorvel.exe"
unset QUORVEL_DRIVER
title='DC電圧の異常検出（高速版） - 模擬ボード'
archive=
if [ "$mode" = builtin ]; then
  # Under the ANSI code page 932, as on the program's machines, with the archive in a Japanese
  # folder whose last character's second byte is 0x5C, the path separator's.
  wine_japanese
  archive=アーカイブ表
  export QUORVEL_ARCHIVE=$archive
fi
if [ "$mode" = caio ]; then
  cp "$library" "$work/CAIO.DLL"
  title='DC電圧の異常検出（高速版）'
fi
cd "$work"

# What the program's window shows, read through the window system (UTF-8, CR LF kept).
shown() { "$WINE" "$probe" text "$1" 2>/dev/null; }
centre() { "$WINE" "$probe" centre "$1" 2>/dev/null; }
# Waits until control $1 shows exactly $2 (printf format), up to $3 tenths of a second.
wait_shown() {
  local want got _
  want=$(printf "$2")
  for _ in $(seq "${3:-100}"); do
    got=$(shown "$1" || true)
    [ "$got" = "$want" ] && return 0
    sleep 0.1
  done
  fail "control $1 shows '$(printf '%s' "$got" | tr '\r\n' '  ')', expected '$(printf '%s' "$want" | tr '\r\n' '  ')'"
}
click_control() {
  local x y
  read -r x y < <(centre "$1") || fail "no control $1 on screen"
  xdotool mousemove "$x" "$y" click 1
}
wait_gone() {
  local _
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  fail "the program did not end after the exit button"
}

launch_program "$out/program.log" "$WINE" ./quorvel.exe || fail "the program's window did not appear"
app_pid=$PROGRAM_PID
window=$PROGRAM_WINDOW

wait_shown 0 "$title"
wait_shown 1002 'AIO000'
# The focus starts on the initialize button: Enter runs it (and does not close the window).
xdotool key --window "$window" Return
wait_shown 1007 'デバイス"AIO000"の初期化処理が正常終了しました。\r\n'
click_control 1005
for _ in $(seq 300); do [ -s Quorvel.csv ] && break; sleep 0.1; done
[ -s Quorvel.csv ] || fail "no limit-over within 30 s"
wait_shown 1007 'リミットオーバーが発生しました\r\n'
wait_shown 1011 'リミットオーバー'
sleep 0.5  # a few ticks draw the trace and the trigger marker
import -window root "$out/screenshot.png"
cp Quorvel.csv "$out/Quorvel.csv"

# The capture file: a header with the post-trigger start, then one value a line, CR LF each.
header=$(head -n 1 Quorvel.csv | iconv -f CP932 -t UTF-8 | tr -d '\r')
index=${header#ポストトリガ開始位置：}
[ "$index" != "$header" ] || fail "bad header: $header"
lines=$(wc -l < Quorvel.csv)
[ "$lines" -eq "$(grep -c $'\r$' Quorvel.csv)" ] || fail "lines without CR LF"
[ "$lines" -eq 1001 ] || fail "$lines lines instead of the header and 1000 values"
at=$(sed -n "$((index + 2))p" Quorvel.csv | tr -d '\r')
awk -v a="$at" 'BEGIN { exit !(a + 0 > 10 || a + 0 < -10) }' ||
  fail "the value at the header's index is inside the window: $at"
if [ -n "$reference" ]; then
  cmp -s Quorvel.csv "$reference" || fail "the capture differs from the Linux program's"
  echo "capture: the same $(wc -c < Quorvel.csv) bytes as the Linux program's"
fi

count() {
  convert "$out/screenshot.png" -fill black +opaque "$1" -fill white -opaque "$1" \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}
red=$(count '#FF0000')
blue=$(count '#0000FF')
echo "header index $index; red trace pixels $red, blue marker pixels $blue"
echo "log and status: the initialize line, the limit-over line and 'リミットオーバー' were shown"
[ "$red" -gt 100 ] || fail "no red trace in the screenshot"
[ "$blue" -gt 30 ] || fail "no blue marker in the screenshot"

# The focus is on the inspection button the mouse clicked: Enter starts the next inspection,
# which writes the next capture; the window stays.
rm Quorvel.csv
xdotool key --window "$window" Return
for _ in $(seq 300); do [ -s Quorvel.csv ] && break; sleep 0.1; done
[ -s Quorvel.csv ] || fail "Enter after the click did not start the next inspection"
kill -0 "$app_pid" 2>/dev/null || fail "Enter after the click ended the program"
echo "Enter at start-up initialized; Enter after clicking 検査開始 started the next inspection"
if [ -n "$archive" ]; then
  # A third limit-over for the archive's index.
  rm Quorvel.csv
  xdotool key --window "$window" Return
  for _ in $(seq 300); do [ -s Quorvel.csv ] && break; sleep 0.1; done
  [ -s Quorvel.csv ] || fail "the third inspection wrote no capture"
fi

click_control 1006
wait_gone "$app_pid"
app_pid=

if [ -n "$archive" ]; then
  copies=$(find "$archive" -maxdepth 1 -name 'quorvel-*.csv' | wc -l)
  [ "$copies" -eq 3 ] && [ -f "$archive/index.csv" ] ||
    fail "not three copies and an index in the Japanese folder: $(ls "$archive")"
  # The index: its header, then one whole line per limit-over, in the order they came.
  [ "$(grep -c $'\r$' "$archive/index.csv")" -eq 4 ] && [ "$(wc -l <"$archive/index.csv")" -eq 4 ] ||
    fail "index.csv is not a header and three lines: $(od -c "$archive/index.csv" | head -n 20)"
  head -n 1 "$archive/index.csv" | grep -q 'quorvel-' && fail "index.csv lost its header"
  n=2
  for copy in $(cd "$archive" && ls quorvel-*.csv | sort); do
    sed -n "${n}p" "$archive/index.csv" | grep -qF "$copy" || fail "index.csv line $n does not name $copy"
    n=$((n + 1))
  done
  [ "$(ls | grep -cv -e '^Quorvel.csv$' -e '^quorvel.exe$' -e '^linux$' -e "^$archive\$")" -eq 0 ] ||
    fail "files beside the archive folder: $(ls)"
  echo "archive under code page 932: $copies copies and index.csv (header and $copies lines) in $archive"
  unset QUORVEL_ARCHIVE
fi

if [ "$mode" = caio ]; then
  # The same program without the library: the driver's absence shows at initialize.
  rm CAIO.DLL Quorvel.csv
  export QUORVEL_DRIVER=caio
  launch_program "$out/program-without-library.log" "$WINE" ./quorvel.exe ||
    fail "the program's window did not appear without the library"
  app_pid=$PROGRAM_PID
  wait_shown 0 'DC電圧の異常検出（高速版）'
  wait_shown 1002 'AIO000'
  xdotool key --window "$PROGRAM_WINDOW" Return
  wait_shown 1007 '関数"AioInit"でエラーが発生しました。\r\nエラーコード:19001\r\nエラー内容：ドライバ CAIO.DLL を読み込めません(システムエラー 126)。ボードのドライバをインストールしてください。\r\n'
  click_control 1006
  wait_gone "$app_pid"
  app_pid=
  echo "without CAIO.DLL: the missing library is reported at initialize"
fi
echo "PASS ($mode): screenshot and capture in $out"
