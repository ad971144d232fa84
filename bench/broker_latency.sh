#!/usr/bin/env bash
# How long a limit-over takes from its archived copy on disk to a subscriber: the real program on
# a broker of its own (127.0.0.1), re-arming by itself, the archive on; each message's arrival
# (mosquitto_sub's %U, the clock of the same machine) minus its archived copy's modification time.
#
#   bench/broker_latency.sh PROGRAM [LIMIT_OVERS]     (default 40, about a minute)
# Prints the median, the 90th and 99th percentile and the largest, in milliseconds.
set -euo pipefail
program=$(realpath "$1")
count=${2:-40}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/net/broker_lib.sh" "$program"
. "$root/scripts/lib/virtual_display.sh"
trap 'end_display_session; cleanup_broker_lib' EXIT
start_virtual_display
cd "$work"
new_broker
mosquitto_sub -h 127.0.0.1 -p "$port" -u watcher -P watcher-secret -q 1 -t 'quorvel/+/limit-over' \
  -F '%U %p' >"$work/arrivals" 2>/dev/null &
sleep 0.5
mkdir -m 700 xdg
launch_program "$work/program.log" env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS QUORVEL_REARM=0.2 \
  XDG_RUNTIME_DIR="$work/xdg" XDG_STATE_HOME="$work/state" QUORVEL_ARCHIVE="$work/archive" \
  QUORVEL_MQTT="mqtt://127.0.0.1:$port" QUORVEL_STATION=st1 QUORVEL_MQTT_USER=station \
  QUORVEL_MQTT_PASSWORD_FILE="$work/station.pw" "$program"
app_pid=$PROGRAM_PID
window=$PROGRAM_WINDOW
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 0.3
xdotool key --window "$window" space                       # initialize
sleep 0.3
xdotool key --window "$window" Tab Tab Tab Tab Tab space   # inspection; it re-arms by itself
wait_for "$work/arrivals" 'limit-over\|"id"' "$count" $((count * 5))
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
python3 - "$work/arrivals" <<'PY'
import json, os, sys
lat = []
for line in open(sys.argv[1], encoding="utf-8"):
    stamp, _, payload = line.rstrip("\n").partition(" ")
    m = json.loads(payload)
    if not m.get("archived"):
        continue
    arrived = int(stamp.replace(".", ""))  # seconds.nanoseconds
    lat.append((arrived - os.stat(m["archived"]).st_mtime_ns) / 1e6)
lat.sort()
def q(p):
    return lat[min(len(lat) - 1, int(p * len(lat)))]
print(f"limit-overs {len(lat)}: median {q(0.5):.1f} ms, p90 {q(0.9):.1f} ms, "
      f"p99 {q(0.99):.1f} ms, largest {lat[-1]:.1f} ms")
PY
