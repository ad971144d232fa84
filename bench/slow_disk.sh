#!/usr/bin/env bash
# The re-arm on a slow disk: the real program under Xvfb, tripping at once on every inspection
# (QUORVEL_SIGNAL=dc=11) and re-arming at once (QUORVEL_REARM=0), with the archive on, every
# fdatasync and fsync made MS milliseconds slower by a preloaded shim (slow_disk_shim.c). For
# each MS given, the limit-overs counted in the title after SECONDS, and how long the exit
# (Escape) then takes.
#
#   bench/slow_disk.sh PROGRAM [SECONDS [MS...]]     (default 12 s; 1000 and 20 ms)
set -euo pipefail
# shellcheck source=../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../scripts/lib/e2e_preamble.sh" "$1"
seconds=${2:-12}
shift $(($# >= 2 ? 2 : 1))
[ $# -gt 0 ] || set -- 1000 20
cc -shared -fPIC -O2 -o "$work/slow_disk_shim.so" "$root/bench/slow_disk_shim.c" -ldl

for ms in "$@"; do
  rm -rf archive Quorvel.csv
  start_program "$work/program.log" env XDG_RUNTIME_DIR="$work/xdg" QUORVEL_SIGNAL=dc=11 \
    QUORVEL_REARM=0 QUORVEL_ARCHIVE="$work/archive" LD_PRELOAD="$work/slow_disk_shim.so" \
    SLOW_DISK_MS="$ms" "$program"
  initialize_and_inspect
  sleep "$seconds"
  title=$(xdotool getwindowname "$window")
  count=${title##* - }
  count=${count% 件}
  start=$(date +%s%N)
  xdotool key --window "$window" Escape 2>/dev/null || true
  while kill -0 "$app_pid" 2>/dev/null; do sleep 0.02; done
  exit_ms=$((($(date +%s%N) - start) / 1000000))
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  echo "flush +${ms} ms: ${count} limit-overs in ${seconds} s, exit ${exit_ms} ms"
done
