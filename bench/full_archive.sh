#!/usr/bin/env bash
# The window thread beside an archive folder far over its bound: the probe build's program
# (-DQUORVEL_PROBE=ON) with its archive folder holding HELD captures (default 100,000, ten times
# the default bound of 10,000) before the run, an inspection every 3 s as in window_thread.sh
# (free run 1.5 s, then the inspection button, its capture 1.05 s later), for SECONDS. Prints the
# slowest events the window thread delivered, by name, and how many captures the folder holds
# after the run. With RAPID=1 instead: a signal that trips at once (QUORVEL_SIGNAL=dc=11) and
# the re-arm at once (QUORVEL_REARM=0), captures back to back for SECONDS.
#
#   [RAPID=1] bench/full_archive.sh PROBE_BUILD [SECONDS [HELD]]     (default 30 s)
set -euo pipefail
build=$(realpath "$1")
seconds=${2:-30}
held=${3:-100000}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
# shellcheck source=../scripts/lib/virtual_display.sh
. "$root/scripts/lib/virtual_display.sh"
cd "$work"
start_display_session "$work"
mkdir -m 700 xdg archive
python3 - archive "$held" <<'PY'
import datetime, os, sys
folder, held = sys.argv[1], int(sys.argv[2])
start = datetime.datetime(2020, 1, 1)
for i in range(held):
    base = "quorvel-%s.000" % (start + datetime.timedelta(seconds=i)).strftime("%Y%m%d-%H%M%S")
    for extension in (".csv", ".png"):
        open(os.path.join(folder, base + extension), "wb").close()
PY
if [ "${RAPID:-0}" = 1 ]; then
  launch_program "$work/program.log" env -u QUORVEL_FAULTS QUORVEL_SIGNAL=dc=11 QUORVEL_REARM=0 \
    XDG_RUNTIME_DIR="$work/xdg" QUORVEL_ARCHIVE="$work/archive" QUORVEL_PROBE_OUT="$work/probe" \
    "$build/app/quorvel"
else
  launch_program "$work/program.log" env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS -u QUORVEL_REARM \
    XDG_RUNTIME_DIR="$work/xdg" QUORVEL_ARCHIVE="$work/archive" QUORVEL_PROBE_OUT="$work/probe" \
    "$build/app/quorvel"
fi
app_pid=$PROGRAM_PID
window=$PROGRAM_WINDOW
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5
xdotool key --window "$window" space
sleep 0.3
if [ "${RAPID:-0}" = 1 ]; then
  # The inspection button, five tab stops after initialize; the exit button is the next one.
  xdotool key --window "$window" Tab Tab Tab Tab Tab space
  sleep "$seconds"
  title=$(xdotool getwindowname "$window")
  echo "title after ${seconds} s: $title"
  xdotool key --window "$window" Tab space
else
  xdotool key --window "$window" Tab space
  sleep 1
  end=$(($(date +%s) + seconds))
  while [ "$(date +%s)" -lt "$end" ]; do
    xdotool key --window "$window" Tab Tab Tab Tab space
    sleep 1.5
    xdotool key --window "$window" shift+Tab shift+Tab shift+Tab shift+Tab space
    sleep 1.5
  done
  # The exit button, five tab stops after the free-run button.
  xdotool key --window "$window" Tab Tab Tab Tab Tab space
fi
# The probe writes its file as the program ends.
for _ in $(seq 1200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$app_pid" 2>/dev/null && { echo "the program did not end after exit" >&2; exit 1; }
app_pid=
python3 - "$work/probe" <<'PY'
import sys
events = {}
for line in open(sys.argv[1]):
    f = line.split()
    if len(f) >= 6 and f[0] == "event":
        events.setdefault(f[5], []).append(int(f[2]) / 1e6)
every = sorted(x for v in events.values() for x in v)
print("window-thread events: %d, slowest %.2f ms, p99 %.2f ms" %
      (len(every), every[-1], every[int(0.99 * (len(every) - 1))]))
for name, v in sorted(events.items(), key=lambda kv: -max(kv[1])):
    print("  %-8s %6d events, max %8.2f ms" % (name, len(v), max(v)))
PY
echo "captures in the folder after the run: $(find archive -name 'quorvel-*.csv' | wc -l)"
