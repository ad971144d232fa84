#!/usr/bin/env bash
# Compares builds or settings of the program by their processor share in free run, interleaved
# so that the machine's changing load falls on every variant alike.
#
#   bench/variants.sh SECONDS ROUNDS 'PROGRAM|ENV' ...
#
# Each variant is a program and an environment setting ("V=name" for none), e.g.
#   bench/variants.sh 10 6 'old/app/quorvel|V=before' 'build-perf-run/app/quorvel|V=after' \
#     'build-perf-run/app/quorvel|QT_NO_GLIB=1'
# For each round and variant it starts the program on one Xvfb display, presses initialize and
# free run, waits 2 s, and prints "<variant> <share in % of one core>" over SECONDS (all threads'
# schedstat); then a summary line per variant with the median. The results quoted in
# bench/variants.md come from here.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=../scripts/lib/virtual_display.sh
source "$root/scripts/lib/virtual_display.sh"
secs=${1:?usage: variants.sh SECONDS ROUNDS PROGRAM\|ENV ...}
rounds=${2:?rounds}
shift 2
work=$(mktemp -d)
results=$work/results
: >"$results"
start_display_session "$work"
mkdir -m 700 "$work/xdg"
# shellcheck source=lib/measure.sh
source "$root/bench/lib/measure.sh"
for _ in $(seq "$rounds"); do
  for variant in "$@"; do
    program=${variant%%|*}
    setting=${variant#*|}
    # shellcheck disable=SC2086 # the setting is one or more NAME=VALUE words
    launch_program "$work/log" env $setting XDG_RUNTIME_DIR="$work/xdg" "$program"
    pid=$PROGRAM_PID
    xdotool key --window "$PROGRAM_WINDOW" space
    sleep 0.3
    xdotool key --window "$PROGRAM_WINDOW" Tab space
    sleep 2
    n0=$(sched_ns "$pid") t0=$(date +%s.%N)
    sleep "$secs"
    n1=$(sched_ns "$pid") t1=$(date +%s.%N)
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
    awk -v a="$n0" -v b="$n1" -v s="$t0" -v e="$t1" -v v="$variant" \
      'BEGIN {printf "%s %.3f\n", v, 100 * (b - a) / 1e9 / (e - s)}' | tee -a "$results"
  done
done
echo "-- medians"
awk '{v[$1] = v[$1] " " $2} END {for (k in v) print k, v[k]}' "$results" | while read -r name values; do
  printf '%s median %s (%s)\n' "$name" \
    "$(tr ' ' '\n' <<<"$values" | sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')" \
    "$values"
done
