#!/usr/bin/env bash
# A full inspection of the real program on a virtual display: the capture file's header index
# must point at the first value outside the default window, the screenshot must show the red
# trace and the blue dotted marker, and the process must be gone after the exit button.
set -euo pipefail
demo=$2
# The demonstration starts the display itself.
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1" --no-display

QUORVEL_SCREENSHOT=shot.png QUORVEL_DEMO_CLICK=1 "$demo" "$program"

[ -f Quorvel.csv ] || { echo "no capture file"; exit 1; }
header=$(head -n 1 Quorvel.csv | iconv -f CP932 -t UTF-8 | tr -d '\r')
index=${header#ポストトリガ開始位置：}
[ "$index" != "$header" ] || { echo "bad header: $header"; exit 1; }
# Every line ends in CR LF.
lines=$(wc -l < Quorvel.csv)
crlf=$(grep -c $'\r$' Quorvel.csv)
[ "$lines" -eq "$crlf" ] || { echo "lines without CR LF"; exit 1; }
values=$((lines - 1))
echo "header index $index, $values values"

# Line 2 holds value 0, so value i is on line i + 2.
at=$(sed -n "$((index + 2))p" Quorvel.csv | tr -d '\r')
before=$(sed -n "$((index + 1))p" Quorvel.csv | tr -d '\r')
awk -v a="$at" -v b="$before" -v i="$index" 'BEGIN {
  outside = (a + 0 > 10 || a + 0 < -10); inside = (b + 0 <= 10 && b + 0 >= -10);
  if (!outside) { print "value at the header index is inside the window: " a; exit 1 }
  if (i > 0 && !inside) { print "value before the header index is outside: " b; exit 1 }
}'

red=$(convert shot.png -fill black +opaque '#FF0000' -fill white -opaque '#FF0000' -format '%[fx:int(mean*w*h+0.5)]' info:)
blue=$(convert shot.png -fill black +opaque '#0000FF' -fill white -opaque '#0000FF' -format '%[fx:int(mean*w*h+0.5)]' info:)
echo "red trace pixels: $red, blue marker pixels: $blue"
[ "$red" -gt 100 ] || { echo "no red trace in the screenshot"; exit 1; }
[ "$blue" -gt 30 ] || { echo "no blue marker in the screenshot"; exit 1; }
