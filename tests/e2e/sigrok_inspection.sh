#!/usr/bin/env bash
# The real program on a real sigrok input: QUORVEL_DRIVER=sigrok, the demo device's 4 V sine typed
# into the device field, initialize, free run, limits of ±3 V set in the settings dialog, then an
# inspection. The capture file must hold the exact split (every value before the header index
# inside ±3 V, the one at it outside, then the delay's 500 values), the screenshot the red trace,
# twenty more rounds of initialize and free run must leave the threads and memory as one does,
# the alarm bit's level changes must reach standard error, and the process must end at exit.
#
# Then a second start: the demo's random pattern, limits of ±3.99 V and a pre-trigger share of
# 30 % trip late (sample 840 of the first run); the capture must equal sigrok-cli's own stream of
# the same device, samples 540 to 1539, value for value. Then a device that never answers (a
# port that accepts and stays silent): an exit clicked while initialize waits for it ends the
# program at once. Last, a run the device cuts short after its trigger (the demo's own limit of
# 1000 samples, the trigger at 840, a delay of 500): the header and the file point at the trigger.
#
#   sigrok_inspection.sh PROGRAM [SCREENSHOT]
set -euo pipefail
shot_out=${2:-}
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1"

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

QUORVEL_DRIVER=sigrok start_program "$work/program.log" "$program" || fail "no window"
main=$window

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

# Twenty more initializes of the same string, each followed by free run: each ends the earlier
# open, so the threads and the memory stay what one round leaves.
# The fewest threads over 2 s: a thread that is just ending does not count, nor do the idle
# threads of Qt's own pool ("Thread (pooled)"), which Qt keeps for 30 s after their last task.
threads() {
  local n least=
  for _ in $(seq 20); do
    n=$(cat "/proc/$app_pid/task/"*/comm 2>/dev/null | grep -cv '^Thread (pooled)$')
    [ -z "$least" ] || [ "$n" -lt "$least" ] && least=$n
    sleep 0.1
  done
  echo "$least"
}
anon_kb() { awk '/^RssAnon:/ { print $2 }' "/proc/$app_pid/status"; }
round() {
  click "$main" 18 54 66 18    # 初期化処理
  click "$main" 18 102 66 18   # フリーラン
}
round
sleep 0.5
threads_one=$(threads)
anon_one=$(anon_kb)
for _ in $(seq 19); do round; done
sleep 0.5
threads_twenty=$(threads)
anon_twenty=$(anon_kb)
echo "after 1 and 20 rounds of initialize and free run: threads $threads_one and $threads_twenty, anonymous memory $anon_one and $anon_twenty kB"
[ "$threads_twenty" -le "$threads_one" ] || fail "twenty initializes left $threads_twenty threads, one left $threads_one"
[ "$anon_twenty" -le $((anon_one + 2048)) ] || fail "twenty initializes grew the memory from $anon_one to $anon_twenty kB"

exit_program() {
  # shellcheck disable=SC2046  # two coordinates
  xdotool mousemove --window "$main" $(centre 18 174 66 18) click 1 2>/dev/null || true  # 終了
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$app_pid" 2>/dev/null; then fail "the program did not end after exit"; fi
  app_pid=
}
exit_program
# Inspection start drives the alarm bit to its idle level 0 (no change from 0: no line); the
# limit-over drives it to 1.
grep -q "^alarm bit 0: level 1$" "$work/program.log" || fail "no alarm line on standard error"
echo "alarm lines: $(grep -c '^alarm bit' "$work/program.log")"

# ---- a late trip, against sigrok-cli's own stream ----

# The demo's random pattern draws from the C library's rand(), which a process starts at the same
# seed: the program's first run and sigrok-cli's stream of the same device are the same values.
# (sigrok-cli 0.7.2 ends with status 1 after a complete run: its count of values is the check.)
command -v sigrok-cli >/dev/null || fail "sigrok-cli is not installed (scripts/install-deps.sh test)"
{ sigrok-cli -d demo -C A0 -g A0 --config pattern=random:amplitude=4 --samples 2000 -O analog \
    2>/dev/null || true; } | awk '/^A0:/ { v = $2 + 0; if ($3 == "mV") v /= 1000; printf "%5.3f\n", v }' \
    > reference.txt
[ "$(wc -l < reference.txt)" -eq 2000 ] || fail "sigrok-cli gave $(wc -l < reference.txt) values"

QUORVEL_DRIVER=sigrok start_program "$work/program2.log" "$program" || fail "no window"
main=$window
replace_text "$main" 18 30 66 14 "demo:pattern=random:amplitude=4"
click "$main" 18 54 66 18                                          # 初期化処理
click "$main" 18 78 66 18                                          # リミット・アラーム設定
dialog=
for _ in $(seq 100); do
  dialog=$(xdotool search --onlyvisible --name "リミット・アラーム設定" 2>/dev/null | head -n 1 || true)
  [ -n "$dialog" ] && break
  sleep 0.05
done
[ -n "$dialog" ] || fail "the settings dialog did not open"
xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
sleep 0.5
# The slider first (each move writes the held limits back into their fields), four tab stops on
# from OK: Home is 0 %, each Right one more. Then the lower limit and the upper one, back from it.
xdotool key --window "$dialog" Tab Tab Tab Tab Home
for _ in $(seq 30); do xdotool key --window "$dialog" Right; done
xdotool key --window "$dialog" shift+Tab ctrl+a
xdotool type --window "$dialog" --delay 20 -- "-3.99"
xdotool key --window "$dialog" shift+Tab ctrl+a
xdotool type --window "$dialog" --delay 20 -- "3.99"
xdotool key Return
for _ in $(seq 100); do
  xdotool search --onlyvisible --name "リミット・アラーム設定" 2>/dev/null | grep -q . || break
  sleep 0.05
done
rm -f Quorvel.csv
click "$main" 18 126 66 18                 # 検査開始
for _ in $(seq 200); do
  [ -s Quorvel.csv ] && break
  sleep 0.05
done
[ -s Quorvel.csv ] || fail "no capture file of the late trip within 10 s"
sleep 0.3
header=$(head -n 1 Quorvel.csv | iconv -f CP932 -t UTF-8 | tr -d '\r')
[ "$header" = "ポストトリガ開始位置：300" ] || fail "late trip: header $header, expected 300 (30 %)"
tail -n +2 Quorvel.csv | tr -d '\r' > capture.txt
sed -n '541,1540p' reference.txt > expected.txt
cmp -s capture.txt expected.txt || {
  diff capture.txt expected.txt | head -n 5 >&2
  fail "the late trip's capture is not sigrok-cli's samples 540 to 1539"
}
echo "late trip: the capture is sigrok-cli's samples 540 to 1539 exactly (trigger at 840)"

# ---- a device that never answers ----

port_file=$work/port
python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
time.sleep(60)
' "$port_file" &
listener_pid=$!
for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.05; done
[ -s "$port_file" ] || fail "no silent listener"
replace_text "$main" 18 30 66 14 "rigol-ds:conn=tcp-raw/127.0.0.1/$(cat "$port_file")"
# shellcheck disable=SC2046
xdotool mousemove --window "$main" $(centre 18 54 66 18) click 1   # 初期化処理: the wait begins
sleep 0.5
exit_start=$(date +%s%N)
# shellcheck disable=SC2046
xdotool mousemove --window "$main" $(centre 18 174 66 18) click 1 2>/dev/null || true  # 終了
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.02; done
if kill -0 "$app_pid" 2>/dev/null; then fail "the program did not end after exit during the wait"; fi
exit_ms=$((($(date +%s%N) - exit_start) / 1000000))
app_pid=
kill "$listener_pid" 2>/dev/null || true
echo "exit while initialize waited for a silent device: the program ended in $exit_ms ms"
[ "$exit_ms" -lt 1500 ] || fail "the exit during the wait took $exit_ms ms"

# ---- a run cut short after its trigger ----

QUORVEL_DRIVER=sigrok start_program "$work/program3.log" "$program" || fail "no window"
main=$window
replace_text "$main" 18 30 66 14 "demo:pattern=random:amplitude=4:limit_samples=1000"
click "$main" 18 54 66 18                                          # 初期化処理
click "$main" 18 78 66 18                                          # リミット・アラーム設定
dialog=
for _ in $(seq 100); do
  dialog=$(xdotool search --onlyvisible --name "リミット・アラーム設定" 2>/dev/null | head -n 1 || true)
  [ -n "$dialog" ] && break
  sleep 0.05
done
[ -n "$dialog" ] || fail "the settings dialog did not open"
xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
sleep 0.5
# The share stays at 50 %; the lower limit is three tab stops on from OK, the upper one two.
xdotool key --window "$dialog" Tab Tab ctrl+a
xdotool type --window "$dialog" --delay 20 -- "3.99"
xdotool key --window "$dialog" Tab ctrl+a
xdotool type --window "$dialog" --delay 20 -- "-3.99"
xdotool key Return
for _ in $(seq 100); do
  xdotool search --onlyvisible --name "リミット・アラーム設定" 2>/dev/null | grep -q . || break
  sleep 0.05
done
rm -f Quorvel.csv
click "$main" 18 126 66 18                 # 検査開始
for _ in $(seq 200); do
  [ -s Quorvel.csv ] && break
  sleep 0.05
done
[ -s Quorvel.csv ] || fail "no capture file of the run cut short within 10 s"
sleep 0.3
header=$(head -n 1 Quorvel.csv | iconv -f CP932 -t UTF-8 | tr -d '\r')
[ "$header" = "ポストトリガ開始位置：840" ] || fail "run cut short: header $header, expected 840 (the trigger)"
tail -n +2 Quorvel.csv | tr -d '\r' > short.txt
sed -n '1,1000p' reference.txt > expected_short.txt
cmp -s short.txt expected_short.txt || {
  diff short.txt expected_short.txt | head -n 5 >&2
  fail "the run cut short is not sigrok-cli's samples 0 to 999"
}
echo "run cut short: header 840, the capture is sigrok-cli's samples 0 to 999"
exit_program
