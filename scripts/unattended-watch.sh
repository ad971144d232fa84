#!/usr/bin/env bash
# An unattended watch of the real program on a virtual display (Xvfb) with the board's default
# signal: one inspection started by hand, then QUORVEL_REARM re-arms after every limit-over, the
# archive keeps every capture and QUORVEL_ON_LIMIT_OVER runs a script per limit-over that records
# its figures and checks them against the archived copy. After QUORVEL_WATCH_SECONDS (default
# 3600) the watch is stopped and the figures are compared: limit-overs (the title's count),
# captures kept, index lines, command runs, runs whose figures differ from their copy, and what
# is lost between them. The program's resident memory is sampled every 30 s.
#
#   scripts/unattended-watch.sh PROGRAM [WORKDIR]     (WORKDIR default: a fresh temporary folder)
# Leaves watch.log (time, RSS in KiB, title), runs.log (one line per run) and the figures in
# WORKDIR; exits 1 when anything was lost or differed.
set -euo pipefail
scripts_dir=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "${1:?usage: unattended-watch.sh PROGRAM [WORKDIR]}")
work=$(realpath -m "${2:-$(mktemp -d)}")
mkdir -p "$work"
cd "$work"
duration=${QUORVEL_WATCH_SECONDS:-3600}
rearm=${QUORVEL_WATCH_REARM:-0.5}

# shellcheck source=lib/virtual_display.sh
. "$scripts_dir/lib/virtual_display.sh"
start_display_session

# The command: one line per run with its figures, "ok" when the archived copy's header names the
# run's trigger index and it holds the run's number of values, else "differs".
cat >on-limit-over.sh <<'SCRIPT'
#!/bin/sh
set -u
verdict=differs
if [ -f "$QUORVEL_ARCHIVED" ]; then
  header=$(head -n 1 "$QUORVEL_ARCHIVED" | iconv -f CP932 -t UTF-8 | tr -d '\r')
  values=$(($(wc -l <"$QUORVEL_ARCHIVED") - 1))
  [ "$header" = "ポストトリガ開始位置：$QUORVEL_TRIGGER_INDEX" ] && [ "$values" = "$QUORVEL_DELIVERED" ] &&
    verdict=ok
fi
echo "$QUORVEL_COUNT $verdict $QUORVEL_TIME $QUORVEL_MIN_V $QUORVEL_MAX_V $QUORVEL_ARCHIVED" >>"$WATCH_RUNS"
SCRIPT
chmod +x on-limit-over.sh
rm -rf archive runs.log watch.log Quorvel.csv
: >runs.log

start_program "$work/program.log" env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS -u QUORVEL_ARCHIVE_KEEP \
  QUORVEL_REARM="$rearm" QUORVEL_ARCHIVE="$work/archive" QUORVEL_ON_LIMIT_OVER="$work/on-limit-over.sh" \
  WATCH_RUNS="$work/runs.log" "$program"
title() { xdotool getwindowname "$window" 2>/dev/null || true; }

# The focus starts on initialize; the inspection button is five tab stops further.
key space
sleep 0.3
key Tab Tab Tab Tab Tab space

started=$(date +%s)
while [ $(($(date +%s) - started)) -lt "$duration" ]; do
  kill -0 "$app_pid" 2>/dev/null || { echo "The program ended during the watch."; cat program.log; exit 1; }
  echo "$(($(date +%s) - started)) $(rss_kb) $(title)" >>watch.log
  left=$((duration - ($(date +%s) - started)))
  sleep $((left < 30 ? (left > 0 ? left : 0) : 30))
done
echo "$(($(date +%s) - started)) $(rss_kb) $(title)" >>watch.log
key shift+Tab space   # 動作停止
sleep 1
shown=$(title)
limit_overs=$(sed -n 's/.* - \([0-9]*\) 件$/\1/p' <<<"$shown")
captures=$(find archive -maxdepth 1 -name 'quorvel-*.csv' | wc -l)
indexed=$(($(wc -l <archive/index.csv) - 1))
for _ in $(seq 300); do [ "$(wc -l <runs.log)" -ge "$limit_overs" ] && break; sleep 0.1; done
runs=$(wc -l <runs.log)
differs=$(grep -vc ' ok ' runs.log || true)
distinct=$(cut -d' ' -f1 runs.log | sort -un | wc -l)
key Tab Tab space     # 終了, two tab stops past 動作停止
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$app_pid" 2>/dev/null && { echo "The program did not end after exit."; exit 1; }
app_pid=

first_rss=$(awk 'NR == 3 { print $2 }' watch.log)   # after the first minute
last_rss=$(tail -n 1 watch.log | awk '{ print $2 }')
peak_rss=$(awk '$2 > m { m = $2 } END { print m }' watch.log)
echo "watched $duration s, re-arm after $rearm s"
echo "limit-overs (title): $limit_overs"
echo "captures archived:   $captures (index lines: $indexed)"
echo "command runs:        $runs ($distinct distinct counts, $differs with figures unlike their copy)"
echo "lost:                captures $((limit_overs - captures)), runs $((limit_overs - distinct))"
echo "memory (RSS KiB):    after 1 min $first_rss, at the end $last_rss, peak $peak_rss"
[ "$captures" -eq "$limit_overs" ] && [ "$indexed" -eq "$limit_overs" ] && [ "$runs" -eq "$limit_overs" ] &&
  [ "$distinct" -eq "$limit_overs" ] && [ "$differs" -eq 0 ]
