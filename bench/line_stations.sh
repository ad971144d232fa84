#!/usr/bin/env bash
# A line of stations on one machine with one broker: first one station alone, then STATIONS at
# once, each the real program on an Xvfb display of its own, in inspection re-arming REARM s after
# each capture with the archive on, publishing to one mosquitto on 127.0.0.1 while mosquitto_sub
# takes every limit-over. Over WINDOW s (after SETTLE s): each station's processor share, its X
# server's, the broker's (the scheduler's time of every thread, ended ones included), the
# limit-overs a second that reached the subscriber, and the load at the window's start. The
# stations are pinned with taskset round the cores, idlest first, each X server beside its
# station's core, the broker and the subscriber on the idlest core.
#
#   bench/line_stations.sh [--report] PROGRAM [STATIONS WINDOW SETTLE REARM]
#                                              (default 16 stations, 20 s, 5 s, 0.5 s)
#
# Prints a Markdown table (with --report, under a heading with the method).
set -euo pipefail
report=0
[ "${1:-}" = --report ] && { report=1; shift; }
program=$(realpath "${1:?usage: line_stations.sh [--report] PROGRAM [STATIONS WINDOW SETTLE REARM]}")
stations=${2:-16} window_s=${3:-20} settle_s=${4:-5} rearm=${5:-0.5}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tests/net/broker_lib.sh" "$program"
. "$root/scripts/lib/virtual_display.sh"
. "$root/bench/lib/measure.sh"
mkdir -m 700 "$work/xdg"
displays=()
stop_displays() {
  local p
  for p in "${displays[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${displays[@]}"; do wait "$p" 2>/dev/null || true; done
  displays=()
}
line_cleanup() { stop_displays; cleanup_broker_lib; }
BENCH_CLEANUP_HOOK=line_cleanup
trap bench_cleanup EXIT

ncores=$(nproc)
cores=$(QUORVEL_BENCH_CORES="" least_busy_cores "$ncores")
IFS=, read -r -a order <<<"$cores"
line_core=${order[0]}
cd "$work"
new_broker
taskset -a -p -c "$line_core" "$broker_pid" >/dev/null
taskset -c "$line_core" mosquitto_sub -h 127.0.0.1 -p "$port" -u watcher -P watcher-secret -q 1 \
  -t 'quorvel/+/limit-over' -F '%t' >"$work/arrivals" 2>/dev/null &
sub_pid=$!
sleep 0.5

# start_station I: station I (1-based) on a display of its own; appends to pids and xpids.
pids=() xpids=()
start_station() {
  local i=$1 name core xcore
  name=$(printf 'st%02d' "$i")
  core=${order[$(((i) % ${#order[@]}))]}
  xcore=${order[$(((i + ${#order[@]} / 2) % ${#order[@]}))]}
  start_virtual_display
  taskset -a -p -c "$xcore" "$VIRTUAL_DISPLAY_PID" >/dev/null
  displays+=("$VIRTUAL_DISPLAY_PID")
  xpids+=("$VIRTUAL_DISPLAY_PID")
  VIRTUAL_DISPLAY_PID=  # stopped with the others, not by the next start
  mkdir -p "$work/$name"
  (cd "$work/$name" && exec taskset -c "$core" env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS \
    -u QUORVEL_PROBE_OUT QUORVEL_REARM="$rearm" XDG_RUNTIME_DIR="$work/xdg" \
    XDG_STATE_HOME="$work/$name/state" QUORVEL_ARCHIVE="$work/$name/archive" \
    QUORVEL_MQTT="mqtt://127.0.0.1:$port" QUORVEL_STATION="$name" QUORVEL_MQTT_USER=station \
    QUORVEL_MQTT_PASSWORD_FILE="$work/station.pw" "$program") >"$work/$name.log" 2>&1 &
  local pid=$! window
  bench_track "$pid"
  pids+=("$pid")
  window=$(wait_for_window "$pid" 600 0.05) || { cat "$work/$name.log" >&2; return 1; }
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.3
  xdotool key --window "$window" space                       # initialize
  sleep 0.3
  xdotool key --window "$window" Tab Tab Tab Tab Tab space   # inspection; it re-arms by itself
}

# measure LABEL: WINDOW s over the running stations; appends one line per process to results:
# "LABEL KIND SHARE LOAD1" (KIND station, xvfb, broker), then "LABEL rate PER_STATION_PER_S LOAD1".
measure() {
  local label=$1 load t0 t1 a0 a1 n0 n1
  sleep "$settle_s"
  load=$(load_1)
  n0=$(grep -c . "$work/arrivals" || true)
  t0=$(now_s)
  a0=$(sched_ns "${pids[@]}" "${xpids[@]}" "$broker_pid" | paste -sd' ')
  sleep "$window_s"
  t1=$(now_s)
  a1=$(sched_ns "${pids[@]}" "${xpids[@]}" "$broker_pid" | paste -sd' ')
  n1=$(grep -c . "$work/arrivals" || true)
  python3 - "$label" "${#pids[@]}" "$t0" "$t1" "$load" "$n0" "$n1" "$a0" "$a1" >>"$work/results" <<'PY'
import sys
label, n, t0, t1, load, n0, n1, a0, a1 = sys.argv[1:10]
n, w = int(n), float(t1) - float(t0)
a0, a1 = list(map(int, a0.split())), list(map(int, a1.split()))
kinds = ["station"] * n + ["xvfb"] * n + ["broker"]
for kind, x, y in zip(kinds, a0, a1):
    print(label, kind, "%.4f" % (100 * (y - x) / 1e9 / w), load)
print(label, "rate", "%.4f" % ((int(n1) - int(n0)) / w / n), load)
PY
}

stop_stations() {
  local p
  for p in "${pids[@]}"; do bench_stop "$p"; done
  pids=() xpids=()
  stop_displays
}

: >"$work/results"
start_station 1
measure one
stop_stations
for i in $(seq "$stations"); do start_station "$i"; done
measure line
stop_stations

python3 - "$work/results" "$stations" "$window_s" "$settle_s" "$rearm" "$report" <<'PY'
import statistics, sys
path, stations, window_s, settle_s, rearm, report = sys.argv[1:7]
rows = {}
for line in open(path):
    label, kind, value, load = line.split()
    rows.setdefault((label, kind), []).append(float(value))
    rows[(label, "load")] = [float(load)]
def one(label, kind):
    v = rows.get((label, kind), [float("nan")])
    return v
alone = one("one", "station")[0]
line_st = one("line", "station")
total = sum(line_st)
if report == "1":
    print("### A line of stations on one machine")
    print()
    print(f"One station alone, then {stations} at once, each the real program on an Xvfb display of its "
          f"own, in inspection re-arming {rearm} s after each capture with the archive on, publishing to one "
          "mosquitto on 127.0.0.1 that mosquitto_sub reads (`bench/line_stations.sh`); the stations pinned "
          "round the cores, idlest first, each X server on another core, the broker on the idlest; "
          f"{settle_s} s of settling, then {window_s} s measured; the scheduler's time of every thread, "
          "ended ones included.")
    print()
print("| run | each station's share | all stations | their X servers | the broker | limit-overs a second per station | load at the start |")
print("|---|---|---|---|---|---|---|")
for label, what in (("one", "one station alone"), ("line", f"{stations} stations at once")):
    st = one(label, "station")
    xs = one(label, "xvfb")
    b = one(label, "broker")[0]
    each = (f"{statistics.median(st):.3f} % (median; {min(st):.3f} – {max(st):.3f} %)" if len(st) > 1
            else f"{st[0]:.3f} %")
    print(f"| {what} | {each} | {sum(st):.3f} % | {sum(xs):.3f} % | {b:.3f} % | "
          f"{one(label, 'rate')[0]:.2f} | {one(label, 'load')[0]:.1f} |")
print()
print(f"{stations} stations cost {total / alone:.1f} × one alone ({total:.3f} % against "
      f"{alone:.3f} %); the broker {one('line', 'broker')[0]:.3f} % of a core for all of them.")
PY
