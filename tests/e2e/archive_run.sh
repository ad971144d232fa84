#!/usr/bin/env bash
# The real program on a virtual display with the capture archive on: three inspections in a row
# with the default signal, each started again after its limit-over, must leave three copies of
# the capture file (each equal to Quorvel.csv as that limit-over left it), three 800 x 300
# pictures, three sigrok session files that sigrok-cli reads back to the copies' values, and an
# index of a header and three lines that name the station, device, driver and sample period.
set -euo pipefail
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1"

archive=$work/kept/archive   # two levels that do not exist yet
start_program "$work/program.log" env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS \
  -u QUORVEL_ARCHIVE_KEEP XDG_RUNTIME_DIR="$work/xdg" QUORVEL_ARCHIVE="$archive" "$program"

count() { find "$archive" -maxdepth 1 -name "quorvel-*.$1" 2>/dev/null | wc -l; }

# Focus starts on the initialize button; the inspection button is five tab stops further and
# keeps the focus, so Space starts the next inspection.
xdotool key --window "$window" space
sleep 0.3
xdotool key --window "$window" Tab Tab Tab Tab Tab
for round in 1 2 3; do
  xdotool key --window "$window" space
  for _ in $(seq 200); do
    [ "$(count png)" -ge "$round" ] && [ "$(wc -l <"$archive/index.csv" 2>/dev/null || echo 0)" -gt "$round" ] && break
    sleep 0.1
  done
  [ "$(count png)" -ge "$round" ] || { echo "round $round: no picture in the archive"; cat program.log; exit 1; }
  newest=$(find "$archive" -maxdepth 1 -name 'quorvel-*.csv' | sort | tail -n 1)
  cmp "$newest" Quorvel.csv || { echo "round $round: $newest differs from Quorvel.csv"; exit 1; }
  echo "round $round: $(basename "$newest")"
done
shot=${QUORVEL_ARCHIVE_SHOT:-}
[ -n "$shot" ] && cp "$(find "$archive" -maxdepth 1 -name 'quorvel-*.png' | sort | tail -n 1)" "$shot"

xdotool key --window "$window" Tab space
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$app_pid" 2>/dev/null; then echo "The program did not end after exit."; exit 1; fi
app_pid=

[ "$(count csv)" -eq 3 ] || { echo "expected 3 copies, found $(count csv)"; exit 1; }
[ "$(count png)" -eq 3 ] || { echo "expected 3 pictures, found $(count png)"; exit 1; }
[ "$(count sr)" -eq 3 ] || { echo "expected 3 session files, found $(count sr)"; exit 1; }
lines=$(wc -l <"$archive/index.csv")
[ "$lines" -eq 4 ] || { echo "expected a header and 3 lines in index.csv, found $lines lines"; cat "$archive/index.csv"; exit 1; }
head -n 1 "$archive/index.csv" | grep -q '^time,trigger_index,delivered,.*,csv,png,station,device,driver,sample_period_us' ||
  { echo "index header missing"; exit 1; }
# Each index line names a copy and a picture that are there, and the copy's header index.
station=$(uname -n)
checked=0
while IFS=, read -r time index delivered _ _ _ _ _ csv png source; do
  [[ "$time" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}$ ]] ||
    { echo "bad time: $time"; exit 1; }
  [ -f "$archive/$csv" ] && [ -f "$archive/$png" ] || { echo "missing $csv or $png"; exit 1; }
  header=$(head -n 1 "$archive/$csv" | iconv -f CP932 -t UTF-8 | tr -d '\r')
  [ "$header" = "ポストトリガ開始位置：$index" ] || { echo "$csv: header $header, index says $index"; exit 1; }
  [ "$delivered" -eq $(($(wc -l <"$archive/$csv") - 1)) ] || { echo "$csv: count differs"; exit 1; }
  size=$(identify -format '%wx%h' "$archive/$png")
  [ "$size" = "800x300" ] || { echo "$png is $size"; exit 1; }
  [ "$source" = "$station,AIO000,simulated,100" ] || { echo "$csv: source columns $source"; exit 1; }
  # The session file holds the copy's values (sigrok-cli prints two decimals; its exit status
  # after reading a session file is not to be trusted, so the output is what counts).
  sr=${csv%.csv}.sr
  paste -d ' ' <(sigrok-cli -i "$archive/$sr" -O analog 2>/dev/null | sed -n 's/.*: \(-\{0,1\}[0-9.]*\) V DC$/\1/p') \
                <(tail -n +2 "$archive/$csv" | tr -d '\r') |
    awk -v n="$delivered" '{ d = $1 - $2; if (NF != 2 || d > 0.006 || d < -0.006) bad = 1; lines++ }
                           END { exit !(lines == n && !bad) }' ||
    { echo "$sr: sigrok-cli does not give the copy's values"; exit 1; }
  checked=$((checked + 1))
done < <(tail -n +2 "$archive/index.csv" | tr -d '\r')
[ "$checked" -eq 3 ] || { echo "checked $checked index lines, expected 3"; exit 1; }
echo "archive: 3 copies, 3 pictures, 3 session files, 3 index lines"
