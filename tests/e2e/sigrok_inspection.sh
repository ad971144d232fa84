#!/usr/bin/env bash
# The real program on a real sigrok input: QUORVEL_DRIVER=sigrok, the demo device's 4 V sine typed
# into the device field, initialize, free run, limits of ±3 V set in the settings dialog, then an
# inspection. The capture file must hold the exact split (every value before the header index
# inside ±3 V, the one at it outside, then the delay's 500 values), the screenshot the red trace,
# the alarm bit's level changes must reach standard error, and the process must end at exit.
#
#   sigrok_inspection.sh PROGRAM [SCREENSHOT]
set -euo pipefail
program=$1
shot_out=${2:-}
work=$(mktemp -d)
# shellcheck source=../../scripts/lib/virtual_display.sh
. "$(dirname "$0")/../../scripts/lib/virtual_display.sh"
start_display_session "$work"
cd "$work"

fail() {
  echo "$*" >&2
  if [ -n "$shot_out" ]; then
    import -window root "${shot_out%.png}-failed.png" 2>/dev/null || true
    echo "screen at the failure: ${shot_out%.png}-failed.png" >&2
  fi
  echo "--- program output ---" >&2
  cat "$work/program.log" >&2 || true
  exit 1
}

# The settings dialog: the program's visible window with that title. Its title is read as the
# toolkit sets it in UTF-8 (_NET_WM_NAME), under a UTF-8 locale: the legacy WM_NAME, which
# "xdotool search --name" matches, is in the program's locale's encoding, and the pattern in the
# caller's, so neither may depend on the locale.
settings_dialog() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    if [ "$(LC_ALL=C.UTF-8 xdotool getwindowname "$w" 2>/dev/null)" = "リミット・アラーム設定" ]; then
      echo "$w"
      return 0
    fi
  done
}

# Dialog units to pixels at the 7 x 13 base units: the centre of a template rectangle.
centre() { echo "$(( ($1 + $3 / 2) * 7 / 4 )) $(( ($2 + $4 / 2) * 13 / 8 ))"; }
click() { # WINDOW X Y W H (dialog units)
  local w=$1; shift
  # shellcheck disable=SC2046
  xdotool mousemove --window "$w" $(centre "$@") click 1
  sleep 0.2
}
replace_text() { # WINDOW X Y W H TEXT
  local w=$1 text=$6
  click "$w" "$2" "$3" "$4" "$5"
  xdotool key --window "$w" ctrl+a
  xdotool type --window "$w" --delay 20 -- "$text"
  sleep 0.2
}

QUORVEL_DRIVER=sigrok launch_program "$work/program.log" "$program" || fail "no window"
app_pid=$PROGRAM_PID
main=$PROGRAM_WINDOW
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
sleep 0.3

replace_text "$main" 18 30 66 14 "demo:pattern=sine:amplitude=4"   # the device field
click "$main" 18 54 66 18                                          # 初期化処理
click "$main" 18 102 66 18                                         # フリーラン
sleep 0.5
import -window root free_run.png

# リミット・アラーム設定: the settings dialog is a second window of the process.
click "$main" 18 78 66 18
dialog=
for _ in $(seq 100); do
  dialog=$(settings_dialog)
  [ -n "$dialog" ] && break
  sleep 0.05
done
[ -n "$dialog" ] || fail "the settings dialog did not open"
sleep 0.3
# The focus starts on OK; the upper limit is two tab stops on, the lower limit three. Enter in a
# field is the dialog's OK.
xdotool key --window "$dialog" Tab Tab ctrl+a
xdotool type --window "$dialog" --delay 20 -- "3"
xdotool key --window "$dialog" Tab ctrl+a
xdotool type --window "$dialog" --delay 20 -- "-3"
# Enter goes to the focused window without --window, so that its release is delivered even
# though the dialog is gone by then (a lost release would leave the key repeating).
xdotool key Return
for _ in $(seq 100); do
  [ -n "$(settings_dialog)" ] || break
  sleep 0.05
done

rm -f Quorvel.csv
click "$main" 18 126 66 18                 # 検査開始
for _ in $(seq 200); do
  [ -s Quorvel.csv ] && break
  sleep 0.05
done
[ -s Quorvel.csv ] || fail "no capture file within 10 s"
sleep 0.5  # a few ticks draw the trace and the trigger marker
import -window root shot.png
[ -n "$shot_out" ] && cp shot.png "$shot_out"

header=$(head -n 1 Quorvel.csv | iconv -f CP932 -t UTF-8 | tr -d '\r')
index=${header#ポストトリガ開始位置：}
[ "$index" != "$header" ] || fail "bad header: $header"
values=$(($(wc -l < Quorvel.csv) - 1))
echo "sigrok capture: header index $index, $values values"
# The default pre-trigger share of 50 % arms a delay of 500: the block ends 500 values after the
# trigger, and holds min(T, 500) values before it.
[ $((values - index)) -eq 500 ] || fail "expected 500 values from the trigger on, got $((values - index))"
tail -n +2 Quorvel.csv | tr -d '\r' | awk -v i="$index" '
  { v = $1 + 0; out = (v > 3 || v < -3) }
  NR - 1 < i && out { print "value " NR - 1 " before the trigger is outside: " $1; bad = 1 }
  NR - 1 == i && !out { print "the value at the header index is inside: " $1; bad = 1 }
  v > max { max = v } v < min { min = v }
  END { if (max < 3.5 || min > -3.5) { print "not the 4 V sine: " min " .. " max; bad = 1 } exit bad }
' || fail "wrong split"

red=$(convert shot.png -fill black +opaque '#FF0000' -fill white -opaque '#FF0000' -format '%[fx:int(mean*w*h+0.5)]' info:)
red_free=$(convert free_run.png -fill black +opaque '#FF0000' -fill white -opaque '#FF0000' -format '%[fx:int(mean*w*h+0.5)]' info:)
echo "red trace pixels: free run $red_free, after the capture $red"
[ "$red_free" -gt 100 ] || fail "no red trace in free run"
[ "$red" -gt 100 ] || fail "no red trace after the capture"

# shellcheck disable=SC2046  # two coordinates
xdotool mousemove --window "$main" $(centre 18 174 66 18) click 1 2>/dev/null || true  # 終了
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after exit"
app_pid=
# Inspection start drives the alarm bit to its idle level 0 (no change from 0: no line); the
# limit-over drives it to 1.
grep -q "^alarm bit 0: level 1$" "$work/program.log" || fail "no alarm line on standard error"
echo "alarm lines: $(grep -c '^alarm bit' "$work/program.log")"
