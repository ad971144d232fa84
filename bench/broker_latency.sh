#!/usr/bin/env bash
# How long a limit-over takes to reach a subscriber: the real program on a broker of its own
# (127.0.0.1), re-arming by itself, the archive on, and mosquitto_sub subscribed to its
# limit-overs. Two figures per limit-over, on the clocks of the same machine:
#   from the board's post of the end message (the probe build's record of the post, on the
#     monotonic clock) to mosquitto_sub's receipt (its %U, the real-time clock, moved onto the
#     monotonic one by their offset read at the end): the line end to end, as a supervisor's
#     screen would get it;
#   from the archived copy's modification time to the receipt: the publisher and the broker.
# The program is pinned with taskset to two of the four idlest cores, its Xvfb to the third, the
# broker and mosquitto_sub to the fourth.
#
#   bench/broker_latency.sh [--report] PROGRAM [LIMIT_OVERS]     (default 40, about a minute)
#
# Prints the median, the 90th and 99th percentile and the largest, in milliseconds, one line per
# figure; --report: a Markdown section with a table and the goal (p99 from the post ≤ 10 ms).
# The end-to-end figure needs a build with -DQUORVEL_PROBE=ON (bench/run's); without it only the
# second figure is given.
set -euo pipefail
report=0
[ "${1:-}" = --report ] && { report=1; shift; }
program=$(realpath "${1:?usage: broker_latency.sh [--report] PROGRAM [LIMIT_OVERS]}")
count=${2:-40}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/net/broker_lib.sh" "$program"
. "$root/scripts/lib/virtual_display.sh"
. "$root/bench/lib/measure.sh"
mkdir -m 700 "$work/xdg"
BENCH_CLEANUP_HOOK=cleanup_broker_lib
trap bench_cleanup EXIT
pick_cores
line_core=$(least_busy_cores 4 | tr , '\n' | grep -vxF -e "$BENCH_DISPLAY_CORE" \
  -e "${BENCH_PROGRAM_CORES%%,*}" -e "${BENCH_PROGRAM_CORES#*,}" | head -n 1)
[ -n "$line_core" ] || line_core=$BENCH_DISPLAY_CORE
start_pinned_display
cd "$work"
new_broker
taskset -a -p -c "$line_core" "$broker_pid" >/dev/null
load=$(load_avg)
taskset -c "$line_core" mosquitto_sub -h 127.0.0.1 -p "$port" -u watcher -P watcher-secret -q 1 \
  -t 'quorvel/+/limit-over' -F '%U %p' >"$work/arrivals" 2>/dev/null &
sub_pid=$!
sleep 0.5
launch_program "$work/program.log" taskset -c "$BENCH_PROGRAM_CORES" env -u QUORVEL_SIGNAL \
  -u QUORVEL_FAULTS QUORVEL_REARM=0.2 QUORVEL_PROBE_OUT="$work/probe.txt" \
  XDG_RUNTIME_DIR="$work/xdg" XDG_STATE_HOME="$work/state" QUORVEL_ARCHIVE="$work/archive" \
  QUORVEL_MQTT="mqtt://127.0.0.1:$port" QUORVEL_STATION=st1 QUORVEL_MQTT_USER=station \
  QUORVEL_MQTT_PASSWORD_FILE="$work/station.pw" "$program"
app_pid=$PROGRAM_PID
bench_track "$app_pid"
window=$PROGRAM_WINDOW
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
sleep 0.3
xdotool key --window "$window" space                       # initialize
sleep 0.3
xdotool key --window "$window" Tab Tab Tab Tab Tab space   # inspection; it re-arms by itself
wait_for "$work/arrivals" 'limit-over\|"id"' "$count" $((count * 5))
# A terminate request ends the program as its exit button does: the probe writes its records.
bench_stop "$app_pid"
app_pid=
[ -f "$work/probe.txt" ] || : >"$work/probe.txt"
python3 - "$work/arrivals" "$work/probe.txt" "$report" "$count" "$load" <<'PY'
import json, os, statistics, sys, time

arrivals, probe, report, count, load = sys.argv[1:6]
# The real-time clock minus the monotonic one, from the tightest of several readings.
pairs = []
for _ in range(50):
    a = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    r = time.clock_gettime_ns(time.CLOCK_REALTIME)
    b = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    pairs.append((b - a, r - (a + b) // 2))
offset = min(pairs)[1]

END_MESSAGE = 0x1002
posts = [int(p[1]) for p in (l.split() for l in open(probe)) if p and p[0] == "post" and int(p[-1]) == END_MESSAGE]
from_file, from_post = [], []
messages = []
for line in open(arrivals, encoding="utf-8"):
    stamp, _, payload = line.rstrip("\n").partition(" ")
    m = json.loads(payload)
    arrived = int(stamp.replace(".", ""))  # seconds.nanoseconds, real time
    messages.append((arrived, m))
    if m.get("archived"):
        from_file.append((arrived - os.stat(m["archived"]).st_mtime_ns) / 1e6)
# The n-th end message of the run is the limit-over whose count is n (each re-arm's capture).
for arrived, m in messages:
    n = m.get("count")
    if isinstance(n, int) and 1 <= n <= len(posts):
        from_post.append((arrived - offset - posts[n - 1]) / 1e6)

def row(values):
    values = sorted(values)
    q = lambda p: values[min(len(values) - 1, int(p * len(values)))]
    return len(values), statistics.median(values), q(0.9), q(0.99), values[-1]

lines = []
if from_post:
    n, m, p90, p99, mx = row(from_post)
    lines.append(("from the board's post of the end message to mosquitto_sub's receipt", n, m, p90, p99, mx, p99 <= 10))
if from_file:
    n, m, p90, p99, mx = row(from_file)
    lines.append(("from the archived copy on disk to mosquitto_sub's receipt", n, m, p90, p99, mx, None))
if report != "1":
    for what, n, m, p90, p99, mx, _ in lines:
        print(f"{what}, limit-overs {n}: median {m:.1f} ms, p90 {p90:.1f} ms, p99 {p99:.1f} ms, largest {mx:.1f} ms")
    if not from_post:
        print("no end-to-end figure: the program records no posts (build it with -DQUORVEL_PROBE=ON)")
    sys.exit(0)
print("### The line end to end")
print()
print("The real program on a broker of its own on 127.0.0.1 (mosquitto, QoS 1), re-arming 0.2 s after "
      "each capture with the archive on, mosquitto_sub subscribed to its limit-overs "
      "(`bench/broker_latency.sh`); the program pinned to two of the four idlest cores, its Xvfb to "
      "the third, the broker and mosquitto_sub to the fourth. The post is the probe's record of the board's "
      "end message (monotonic clock); the receipt is mosquitto_sub's `%U` (real-time clock), moved onto "
      "the monotonic clock by their offset; the n-th end message is matched with the limit-over whose "
      f"count is n. Load at the start: {load}.")
print()
print("| from | to | limit-overs | median | p90 | p99 | largest | goal p99 ≤ 10 ms |")
print("|---|---|---|---|---|---|---|---|")
for what, n, m, p90, p99, mx, ok in lines:
    frm, to = what.split(" to ", 1)
    print(f"| {frm[5:]} | {to} | {n} | {m:.2f} ms | {p90:.2f} ms | {p99:.2f} ms | {mx:.2f} ms | "
          + ("" if ok is None else "✔" if ok else f"✘ by {p99 - 10:.2f} ms") + " |")
if not from_post:
    print()
    print("Not measured from the post: the program records no posts (a build without -DQUORVEL_PROBE=ON).")
PY
