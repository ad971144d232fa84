#!/usr/bin/env bash
# The real program with its standard error a pipe of 4 KiB that nobody reads (a wrapper that
# drives a relay from the alarm lines and has stopped reading), limit-overs coming as fast as it
# re-arms, and a command that writes 200 KB to its errors at each: the window goes on (the title
# counts far past what the pipe can take), takes keys, and Escape ends the program (status 0).
set -euo pipefail
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1"

fail() {
  echo "FAIL: $*"
  [ -s "$work/stderr.bin" ] && sed "s/^/  program: /" "$work/stderr.bin" | head -c 2000
  exit 1
}
title() { xdotool getwindowname "$window" 2>/dev/null || true; }
count() { local t; t=$(title); t=${t##* - }; t=${t% 件}; [[ "$t" =~ ^[0-9]+$ ]] && echo "$t" || echo 0; }

# Each limit-over writes two alarm lines (21 bytes each): the pipe is full after about 100.
past=300
start_program "$work/program.log" env -u QUORVEL_ARCHIVE -u QUORVEL_FAULTS \
  XDG_RUNTIME_DIR="$work/xdg" QUORVEL_SIGNAL=dc=11 QUORVEL_REARM=0 \
  QUORVEL_ON_LIMIT_OVER='head -c 200000 /dev/zero >&2' \
  /usr/bin/python3 "$here/stalled_pipe.py" "$work/stderr.bin" "$program" ||
  fail "no window"
initialize_and_inspect

deadline=$((SECONDS + 90))
while [ "$(count)" -lt "$past" ] && [ "$SECONDS" -lt "$deadline" ]; do
  kill -0 "$app_pid" 2>/dev/null || fail "the program ended by itself"
  sleep 0.2
done
[ "$(count)" -ge "$past" ] || fail "the title stopped at '$(title)' (wchan $(cat "/proc/$app_pid/wchan" 2>/dev/null))"
echo "title '$(title)': re-armed past what the pipe holds"

# Keys still reach it: Escape closes the window, which ends the program as 終了 does.
xdotool key --window "$window" Escape 2>/dev/null || true  # the window may be gone before the release
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$app_pid" 2>/dev/null && fail "Escape did not end the program (wchan $(cat "/proc/$app_pid/wchan" 2>/dev/null))"
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || fail "exit status $status"
# What the pipe took before it stalled: the first alarm lines, in order.
for _ in $(seq 100); do [ -e stderr.bin ] && break; sleep 0.05; done
head -c 21 stderr.bin | grep -qx "alarm bit 0: level 1" || fail "the pipe did not start with the first alarm line"
echo "Escape ended it (status 0) with its standard error still stalled"
