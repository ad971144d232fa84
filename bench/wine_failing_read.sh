#!/usr/bin/env bash
# The Windows program under Wine in free run with every read failing, for a while: does the log
# keep its pace (one error block every 100 ms, 10 a second) and the process its processor time?
#
#   bench/wine_failing_read.sh [SECONDS] [BUILD]   (default 600 s, build-windows)
#
# The reads fail through the simulated board's fault setting (AioGetAiSamplingDataEx=20001@1),
# which takes the same path through the window as a driver whose read always fails. Every 30 s
# it prints the error blocks in the log and the processor time (user + system, of the program's
# process and of wineserver) over the last 30 s; at the end the whole run's figures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$here/..
seconds=${1:-600}
build=$(cd "${2:-$root/build-windows}" && pwd)
# shellcheck source=../tests/windows/wine_env.sh
. "$root/tests/windows/wine_env.sh"
# shellcheck source=../scripts/lib/virtual_display.sh
. "$root/scripts/lib/virtual_display.sh"
wine_prefix "$build/wineprefix"
work=$(mktemp -d)
app_pid=
start_display_session "$work" || { echo "Environment: no virtual display for Wine." >&2; exit 1; }
probe=$build/tests/windows/window_text.exe
cp "$build/app/quorvel.exe" "$work/"
cd "$work"
export QUORVEL_FAULTS=${QUORVEL_FAULTS-AioGetAiSamplingDataEx=20001@1}
launch_program "$work/program.log" "$WINE" ./quorvel.exe || { echo "no window" >&2; exit 1; }
app_pid=$PROGRAM_PID
blocks() { "$WINE" "$probe" text 1007 2>/dev/null | grep -c '^エラーコード:' || true; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
server=$(pgrep -n -x wineserver || true)
centre() { "$WINE" "$probe" centre "$1" 2>/dev/null; }
xdotool key --window "$PROGRAM_WINDOW" Return   # initialize
sleep 1
read -r x y < <(centre 1001)
xdotool mousemove "$x" "$y" click 1            # free run
hz=$(getconf CLK_TCK)
start=$(date +%s.%N)
b0=$(blocks); c0=$(ticks "$app_pid"); s0=$([ -n "$server" ] && ticks "$server" || echo 0)
bp=$b0; cp_=$c0; sp=$s0
elapsed=0
while [ "$elapsed" -lt "$seconds" ]; do
  sleep 30
  elapsed=$((elapsed + 30))
  b=$(blocks); c=$(ticks "$app_pid"); s=$([ -n "$server" ] && ticks "$server" || echo 0)
  awk -v t="$elapsed" -v b=$((b - bp)) -v c=$((c - cp_)) -v s=$((s - sp)) -v hz="$hz" 'BEGIN {
    printf "%4d s: %5d blocks in 30 s (%.1f/s); program %.1f %% of a core, wineserver %.1f %%\n",
      t, b, b / 30, 100 * c / hz / 30, 100 * s / hz / 30 }'
  bp=$b; cp_=$c; sp=$s
done
end=$(date +%s.%N)
awk -v b=$((bp - b0)) -v c=$((cp_ - c0)) -v s=$((sp - s0)) -v hz="$hz" -v t0="$start" -v t1="$end" 'BEGIN {
  d = t1 - t0
  printf "whole run: %.0f s, %d blocks (%.2f/s), program %.2f %% of a core, wineserver %.2f %%\n",
    d, b, b / d, 100 * c / hz / d, 100 * s / hz / d }'
kill "$app_pid" 2>/dev/null || true
