#!/usr/bin/env bash
# Soak run of the real program on a virtual display (Xvfb) with the board's default signal: for
# QUORVEL_SOAK_SECONDS (default 600) it repeats, with the program's own keys, free run for a
# moment, then an inspection until its limit-over, then stop. Every inspection must end in a
# capture file that is whole (header 500, 1000 values, the value at the header's index the first
# one over +10 V). The resident memory of the program is sampled every cycle; the run fails if it
# grew by more than QUORVEL_SOAK_RSS_SLACK_KB (default 4096) between the first minute and the end.
#
#   scripts/soak.sh PROGRAM [WORKDIR]    (WORKDIR default: a fresh temporary folder)
# Leaves soak.log (one line per cycle: time, cycle, RSS in KiB) and the figures in WORKDIR.
set -euo pipefail
scripts_dir=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:?usage: soak.sh PROGRAM [WORKDIR]}")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
cd "$work"
duration=${QUORVEL_SOAK_SECONDS:-600}
slack_kb=${QUORVEL_SOAK_RSS_SLACK_KB:-4096}
trip_timeout=${QUORVEL_TRIP_TIMEOUT:-15}

# shellcheck source=lib/virtual_display.sh
. "$scripts_dir/lib/virtual_display.sh"
start_display_session

unset QUORVEL_SIGNAL QUORVEL_FAULTS
rm -f Quorvel.csv
start_program "$work/program.log" "$program"   # sets app_pid and window; key, rss_kb

# Whole capture: header 500, 1000 values, CR LF everywhere, value 500 over +10 V, value 499 not.
capture_ok() {
  local file=$1
  [ "$(wc -l < "$file")" -eq 1001 ] || return 1
  [ "$(grep -c $'\r$' "$file")" -eq 1001 ] || return 1
  local header
  header=$(head -n 1 "$file" | iconv -f CP932 -t UTF-8 | tr -d '\r')
  [ "$header" = "ポストトリガ開始位置：500" ] || return 1
  awk 'NR == 501 { before = $1 + 0 } NR == 502 { at = $1 + 0 }
       END { exit !(at > 10 && before <= 10) }' "$file"
}

# The focus starts on initialize; the tab stops run 1000, 1001, 1002, 1003, 1004, 1005, 1006.
key space                 # initialize
sleep 0.3
key Tab Tab Tab Tab Tab   # to inspection start

start=$(date +%s)
cycles=0
captured=0
rss_first=
: > soak.log
while [ $(( $(date +%s) - start )) -lt "$duration" ]; do
  rm -f Quorvel.csv
  key space               # inspection start; the default signal trips 1 s later
  ok=
  for _ in $(seq $((trip_timeout * 20))); do
    if [ -s Quorvel.csv ] && [ "$(wc -l < Quorvel.csv)" -ge 1001 ]; then ok=1; break; fi
    sleep 0.05
  done
  cycles=$((cycles + 1))
  if [ -n "$ok" ] && capture_ok Quorvel.csv; then
    captured=$((captured + 1))
  else
    echo "cycle $cycles: no whole capture" >&2
    cp Quorvel.csv "missed-$cycles.csv" 2>/dev/null || true
  fi
  key shift+Tab space     # stop
  key shift+Tab shift+Tab shift+Tab space   # free run
  sleep 1
  key Tab Tab Tab Tab     # back to inspection start
  rss=$(rss_kb)
  elapsed=$(( $(date +%s) - start ))
  echo "$elapsed $cycles $rss" >> soak.log
  if [ -z "$rss_first" ] && [ "$elapsed" -ge 60 ]; then rss_first=$rss; fi
done
rss_end=$(rss_kb)
[ -n "$rss_first" ] || rss_first=$(awk 'NR == 1 { print $3 }' soak.log)

key Tab space             # exit
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "The program did not end after exit." >&2
  exit 1
fi
app_pid=

rss_start=$(awk 'NR == 1 { print $3 }' soak.log)
{
  echo "soak: ${duration} s, $cycles inspections, $captured whole captures"
  echo "RSS: ${rss_start} KiB after the first cycle, ${rss_first} KiB after 1 min, ${rss_end} KiB at the end"
} | tee soak-figures.txt
[ "$captured" -eq "$cycles" ] || { echo "captures lost: $((cycles - captured))" >&2; exit 1; }
[ $((rss_end - rss_first)) -le "$slack_kb" ] || { echo "memory grew by $((rss_end - rss_first)) KiB" >&2; exit 1; }
