#!/usr/bin/env bash
# The window thread's time per event handled, from the probe build (-DQUORVEL_PROBE=ON): every
# event the window thread's loop delivers is timed from its start to its end and named by what ran
# inside it (tick, capture = the end message, command, mail, paint = a window's screen update with
# its flush to X, input, other). Two runs of the real program, each on its own Xvfb display:
#
#   free run with an inspection every 3 s, the archive on, its folder holding 10,000 captures
#     before the run: free run for 1.5 s, then the inspection button (a capture 1.05 s later),
#     1.5 s later free run again, and so on;
#   a failing run whose log holds 10 MB: every read fails (QUORVEL_FAULTS), and the probe build's
#     QUORVEL_PROBE_LOG_FILL repeats each tick's error block, 256 KB a tick at most, until the log
#     holds 10 MB (about 40 ticks); then the ticks append one block each, as a long failing run
#     does. Only the time after the fill is counted.
#
#   bench/window_thread.sh BUILD FREE_RUN_S FAILING_S OUT.md
#
# Writes a Markdown section to OUT.md (bench/run puts it into the report) and the raw probe files
# beside it (OUT.md.free.probe, OUT.md.failing.probe).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=../scripts/lib/virtual_display.sh
source "$root/scripts/lib/virtual_display.sh"
build=$1 free_s=$2 failing_s=$3 out=$4
work=$(mktemp -d)
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  stop_virtual_display
  rm -rf "$work"
}
trap cleanup EXIT

fill_bytes=$((10 * 1024 * 1024))

# Ends the program by its exit button, five tab stops after the free-run button (the probe writes
# its file as the program ends).
end_program() {
  local _
  xdotool key --window "$window" Tab Tab Tab Tab Tab space
  for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$app_pid" 2>/dev/null; then
    echo "The program did not end after exit." >&2
    kill "$app_pid" 2>/dev/null || true
  fi
  app_pid=
}

# ---- free run with an inspection every 3 s, the archive on a full folder ----
mkdir -p "$work/free/archive"
python3 - "$work/free/archive" <<'PY'
import os, sys, datetime
folder = sys.argv[1]
start = datetime.datetime(2026, 12, 1, 0, 0, 0)
body = "".join("%5.3f\r\n" % (i / 1000) for i in range(1000)).encode()
for i in range(10000):
    t = start + datetime.timedelta(seconds=i)
    base = "quorvel-%s.%03d" % (t.strftime("%Y%m%d-%H%M%S"), 0)
    with open(os.path.join(folder, base + ".csv"), "wb") as f:
        f.write(body)
    with open(os.path.join(folder, base + ".png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
PY
start_virtual_display
cd "$work/free"
launch_program "$work/free.log" env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS \
  QUORVEL_ARCHIVE="$work/free/archive" QUORVEL_PROBE_OUT="$work/free.probe" "$build/app/quorvel"
app_pid=$PROGRAM_PID window=$PROGRAM_WINDOW
cd "$root"
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5
# Focus starts on the initialize button; free run is the next tab stop, inspection four further.
xdotool key --window "$window" space
sleep 0.3
xdotool key --window "$window" Tab space
sleep 2
date +%s.%N >"$work/free.from"
end=$(($(date +%s) + free_s))
while [ "$(date +%s)" -lt "$end" ]; do
  xdotool key --window "$window" Tab Tab Tab Tab space
  sleep 1.5
  xdotool key --window "$window" shift+Tab shift+Tab shift+Tab shift+Tab space
  sleep 1.5
done
date +%s.%N >"$work/free.to"
captures=$(find "$work/free/archive" -name 'quorvel-*.csv' -newer "$work/free.from" | wc -l)
echo "$captures" >"$work/free.captures"
end_program
stop_virtual_display

# ---- a failing run with a 10 MB log ----
mkdir -p "$work/failing"
start_virtual_display
cd "$work/failing"
launch_program "$work/failing.log" env -u QUORVEL_SIGNAL \
  QUORVEL_FAULTS="AioGetAiSamplingDataEx=20001" QUORVEL_PROBE_LOG_FILL="$fill_bytes" \
  QUORVEL_PROBE_OUT="$work/failing.probe" "$build/app/quorvel"
app_pid=$PROGRAM_PID window=$PROGRAM_WINDOW
cd "$root"
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5
rss_before=$(awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status")
xdotool key --window "$window" space
sleep 0.3
xdotool key --window "$window" Tab space
# The fill takes about 40 ticks; a few seconds more let it settle.
sleep 8
rss_filled=$(awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status")
date +%s.%N >"$work/failing.from"
sleep "$failing_s"
date +%s.%N >"$work/failing.to"
rss_end=$(awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status")
end_program
stop_virtual_display

cp "$work/free.probe" "$out.free.probe" 2>/dev/null || : >"$out.free.probe"
cp "$work/failing.probe" "$out.failing.probe" 2>/dev/null || : >"$out.failing.probe"

python3 - "$work" "$out" "$free_s" "$failing_s" "$fill_bytes" "$rss_before" "$rss_filled" \
  "$rss_end" <<'PY'
import sys, time
work, out, free_s, failing_s, fill = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
rss_before, rss_filled, rss_end = (int(x) for x in sys.argv[6:9])

def wall_to_mono(path):
    # The probe's times are CLOCK_MONOTONIC; the script's marks are wall times. The offset is
    # taken now (both clocks advance alike over a few minutes).
    return float(open(path).read()) - (time.time() - time.monotonic())

def load(name):
    start = wall_to_mono(f"{work}/{name}.from") * 1e9
    stop = wall_to_mono(f"{work}/{name}.to") * 1e9
    events = {}
    allw = []
    try:
        lines = open(f"{work}/{name}.probe").read().split("\n")
    except OSError:
        lines = []
    for line in lines:
        f = line.split()
        if len(f) < 6 or f[0] != "event":
            continue
        t, wall = int(f[1]), int(f[2])
        if t < start or t > stop:
            continue
        events.setdefault(f[5], []).append(wall / 1e6)
        allw.append(wall / 1e6)
    return events, allw

def pct(v, p):
    v = sorted(v)
    if not v:
        return float("nan")
    k = min(len(v) - 1, max(0, int(round(p / 100 * (len(v) - 1)))))
    return v[k]

def fmt(x):
    return "%.3g" % x

def table(events, allw):
    rows = ["| event | count | p50 | p99 | max | goal p99 ≤ 2 ms, max ≤ 5 ms |", "|---|---|---|---|---|---|"]
    order = ["tick", "capture", "command", "mail", "paint", "input", "other"]
    for name in order + sorted(k for k in events if k not in order):
        v = events.get(name)
        if not v:
            continue
        p99, mx = pct(v, 99), max(v)
        ok = "✔" if p99 <= 2 and mx <= 5 else "✘"
        rows.append(f"| {name} | {len(v)} | {fmt(pct(v, 50))} ms | {fmt(p99)} ms | {fmt(mx)} ms | {ok} |")
    if allw:
        p99, mx = pct(allw, 99), max(allw)
        ok = "✔" if p99 <= 2 and mx <= 5 else "✘"
        rows.append(f"| every event | {len(allw)} | {fmt(pct(allw, 50))} ms | {fmt(p99)} ms | {fmt(mx)} ms | {ok} |")
    return "\n".join(rows)

free_events, free_all = load("free")
fail_events, fail_all = load("failing")
captures = open(f"{work}/free.captures").read().strip()
grown = fill  # the log's bytes at the fill's end, less what it held before (a few bytes)
per_byte = (rss_filled - rss_before) * 1024 / grown if grown else float("nan")
with open(out, "w") as o:
    o.write(f"""## The window thread: time per event handled

Every event the window thread's loop delivers, timed in the probe build from its start to its end
and named by what ran inside it: `tick` (the display timer's `OnTimer`), `capture` (the end
message's handler), `command` (a button's command), `mail` (lines from other threads taken into the
log), `paint` (a window's screen update: its paint and the flush of its pixels to X), `input`
(keys, mouse and focus that ran no command), `other` (the toolkit's own events).

Free run with an inspection every 3 s (free run 1.5 s, then the inspection button, whose capture
follows 1.05 s later), the archive on (`QUORVEL_ARCHIVE`), its folder holding 10,000 captures
before the run; {free_s} s, {captures} captures archived:

{table(free_events, free_all)}

A failing run (every read fails: `QUORVEL_FAULTS=AioGetAiSamplingDataEx=20001`), the log at 10 MB:
to reach it in seconds rather than in the 109 minutes a failing run needs, the probe build's
`QUORVEL_PROBE_LOG_FILL=10485760` repeats each tick's error block (256 KB a tick at most) until the
log holds 10 MB; the log control meets the same text, appended a tick at a time. Counted: {failing_s} s
after the fill, one error block a tick:

{table(fail_events, fail_all)}

Resident memory of the failing run: {rss_before} KiB before the run, {rss_filled} KiB with the
10 MB log, {rss_end} KiB {failing_s} s later: {per_byte:.2f} bytes per byte of log (the dialog's
own copy of the log included; goal ≤ 2).

Command: `bench/window_thread.sh build-perf-run {free_s} {failing_s} OUT.md` (bench/run runs it).
""")
PY
