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
#   bench/window_thread.sh BUILD FREE_RUN_S FAILING_S OUT.md [STEADY_S PINNED_S PLAIN_S]
#
# STEADY_S and PINNED_S: the two cores' free run alone and then with inspections (default 60 and
# 30 s); PLAIN_S: the run without the archive (default half of FREE_RUN_S, 30 s at least).
#
# Writes a Markdown section to OUT.md (bench/run puts it into the report) and the raw probe files
# beside it (OUT.md.free.probe, OUT.md.failing.probe).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=../scripts/lib/virtual_display.sh
source "$root/scripts/lib/virtual_display.sh"
build=$1 free_s=$2 failing_s=$3 out=$4
steady_s=${5:-60} pinned_s=${6:-30} plain_s=${7:-$((free_s / 2 > 30 ? free_s / 2 : 30))}
work=$(mktemp -d)
app_pid=
busy_pids=()
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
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

cc -shared -fPIC -O2 -o "$work/sync_shim.so" "$root/bench/sync_shim.c" -ldl

# inspections NAME ARCHIVE SECONDS [CORES STEADY]: free run with an inspection every 3 s, in
# $work/NAME; with ARCHIVE=1 the archive is on, its folder holding 10,000 captures before the run;
# with CORES ("X,Y") the program is pinned to them, beside a busy loop pinned to each of them, and
# runs STEADY seconds of free run alone first (each inspection restarts the display timer, so
# ticks are counted over free run only).
inspections() {
  local name=$1 archive=$2 seconds=$3 cores=${4:-} steady=${5:-0} end
  local pin=()
  [ -n "$cores" ] && pin=(taskset -c "$cores")
  local dir="$work/$name"
  mkdir -p "$dir"
  local archive_env=(-u QUORVEL_ARCHIVE)
  if [ "$archive" = 1 ]; then
    mkdir -p "$dir/archive"
    python3 - "$dir/archive" <<'PY'
import os, sys, datetime
folder = sys.argv[1]
start = datetime.datetime(2026, 12, 1, 0, 0, 0)
body = "".join("%5.3f\r\n" % (i / 1000) for i in range(1000)).encode()
for i in range(10000):
    t = start + datetime.timedelta(seconds=i)
    base = "quorvel-%s.000" % t.strftime("%Y%m%d-%H%M%S")
    with open(os.path.join(folder, base + ".csv"), "wb") as f:
        f.write(body)
    with open(os.path.join(folder, base + ".png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
PY
    archive_env=(QUORVEL_ARCHIVE="$dir/archive")
  fi
  start_virtual_display
  cd "$dir"
  busy_pids=()
  if [ -n "$cores" ]; then
    local core
    for core in ${cores//,/ }; do
      taskset -c "$core" sh -c 'while :; do :; done' &
      busy_pids+=($!)
    done
  fi
  launch_program "$work/$name.log" "${pin[@]}" env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS "${archive_env[@]}" \
    LD_PRELOAD="$work/sync_shim.so" SYNC_SHIM_OUT="$work/$name.sync" \
    QUORVEL_PROBE_OUT="$work/$name.probe" "$build/app/quorvel"
  app_pid=$PROGRAM_PID window=$PROGRAM_WINDOW
  cd "$root"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.5
  # Focus starts on the initialize button; free run is the next tab stop, inspection four further.
  xdotool key --window "$window" space
  sleep 0.3
  xdotool key --window "$window" Tab space
  sleep 2
  if [ "$steady" -gt 0 ]; then
    date +%s.%N >"$work/$name.steady_from"
    sleep "$steady"
    date +%s.%N >"$work/$name.steady_to"
  fi
  date +%s.%N >"$work/$name.from"
  end=$(($(date +%s) + seconds))
  while [ "$(date +%s)" -lt "$end" ]; do
    xdotool key --window "$window" Tab Tab Tab Tab space
    sleep 1.5
    xdotool key --window "$window" shift+Tab shift+Tab shift+Tab shift+Tab space
    sleep 1.5
  done
  date +%s.%N >"$work/$name.to"
  if [ "$archive" = 1 ]; then
    find "$dir/archive" -name 'quorvel-*.csv' -newer "$work/$name.from" | wc -l >"$work/$name.captures"
  else
    echo 0 >"$work/$name.captures"
  fi
  end_program
  local pid
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  busy_pids=()
  stop_virtual_display
}

inspections free 1 "$free_s"
inspections plain 0 "$plain_s"
# Two cores: the idlest two of the machine (bench/lib/measure.sh).
# shellcheck source=lib/measure.sh
source "$root/bench/lib/measure.sh"
cores=$(least_busy_cores 2)
inspections pinned 0 "$pinned_s" "$cores" "$steady_s"

# ---- a failing run with a 10 MB log ----
# First a failing run without the fill: what the program's resident memory grows by from the idle
# window to 8 s of failing free run (its log then some kilobytes), so that the growth
# with the 10 MB log can be told apart from what starting free run costs anyway.
mkdir -p "$work/start"
start_virtual_display
cd "$work/start"
launch_program "$work/start.log" env -u QUORVEL_SIGNAL -u QUORVEL_PROBE_LOG_FILL \
  QUORVEL_FAULTS="AioGetAiSamplingDataEx=20001" "$build/app/quorvel"
app_pid=$PROGRAM_PID window=$PROGRAM_WINDOW
cd "$root"
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5
rss_idle=$(awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status")
xdotool key --window "$window" space
sleep 0.3
xdotool key --window "$window" Tab space
# As long as the fill run below runs before its figure is taken.
sleep 8
rss_started=$(awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status")
end_program
stop_virtual_display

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

for name in free plain failing pinned; do
  cp "$work/$name.probe" "$out.$name.probe" 2>/dev/null || : >"$out.$name.probe"
done
end_message=$(awk '/AIOM_AIE_END *=/ {gsub(/[;]/, ""); print $NF}' "$root/device/aio.h")

python3 - "$work" "$out" "$free_s" "$failing_s" "$fill_bytes" "$rss_before" "$rss_filled" \
  "$rss_end" "$((end_message))" "$cores" "$rss_idle" "$rss_started" "$pinned_s" <<'PY'
import os, sys, time
work, out = sys.argv[1], sys.argv[2]
free_s, failing_s, fill = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
rss_before, rss_filled, rss_end = (int(x) for x in sys.argv[6:9])
end_message = int(sys.argv[9])
pinned_s = sys.argv[13]
cores = sys.argv[10]
rss_idle, rss_started = int(sys.argv[11]), int(sys.argv[12])
offset = time.time() - time.monotonic()  # the script's marks are wall times, the probe's monotonic

def mark(path):
    return (float(open(path).read()) - offset) * 1e9

def lines(path):
    try:
        return [l.split() for l in open(path).read().split("\n") if l.strip()]
    except OSError:
        return []

def load(name):
    start, stop = mark(f"{work}/{name}.from"), mark(f"{work}/{name}.to")
    events, allw, seq, posts = {}, [], [], []
    for f in lines(f"{work}/{name}.probe"):
        if f[0] == "post" and len(f) >= 6 and int(f[5]) == end_message:
            posts.append(int(f[1]))
        if len(f) < 6 or f[0] != "event":
            continue
        t, wall = int(f[1]), int(f[2])
        seq.append((t, t + wall, f[5]))
        if start <= t <= stop:
            events.setdefault(f[5], []).append(wall / 1e6)
            allw.append(wall / 1e6)
    seq.sort()
    posts.sort()
    return events, allw, seq, posts, start, stop

def pct(v, p):
    v = sorted(v)
    if not v:
        return float("nan")
    return v[min(len(v) - 1, max(0, int(round(p / 100 * (len(v) - 1)))))]

def fmt(x):
    return "%.3g" % x

def ok(p99, mx, g99=2, gmax=5):
    return "✔" if p99 <= g99 and mx <= gmax else "✘"

def table(events, allw):
    rows = ["| event | count | p50 | p99 | max | goal p99 ≤ 2 ms, max ≤ 5 ms |",
            "|---|---|---|---|---|---|"]
    order = ["tick", "capture", "command", "mail", "paint", "input", "other"]
    for name in order + sorted(k for k in events if k not in order):
        v = events.get(name)
        if v:
            rows.append(f"| {name} | {len(v)} | {fmt(pct(v, 50))} ms | {fmt(pct(v, 99))} ms | "
                        f"{fmt(max(v))} ms | {ok(pct(v, 99), max(v))} |")
    if allw:
        rows.append(f"| every event | {len(allw)} | {fmt(pct(allw, 50))} ms | "
                    f"{fmt(pct(allw, 99))} ms | {fmt(max(allw))} ms | "
                    f"{ok(pct(allw, 99), max(allw))} |")
    return "\n".join(rows)

def latency(name):
    """Per capture: the board's post of the end message, the handler's end, the end of the first
    screen update after it (its pixels flushed to X), the capture file put in place (its rename)
    and on disk (the first fdatasync/fsync returned on it after the post)."""
    events, allw, seq, posts, start, stop = load(name)
    folder = os.path.join(work, name)
    syncs = [(f[0], int(f[1]), int(f[2]), f[3] if len(f) > 3 else "") for f in lines(f"{work}/{name}.sync")]
    captures = [(t, e) for t, e, n in seq if n == "capture" and start <= t <= stop]
    handled, refreshed, placed, durable, woken = [], [], [], [], []
    for t, e in captures:
        before = [p for p in posts if p <= t]
        if not before:
            continue
        post = before[-1]
        woken.append((t - post) / 1e6)
        handled.append((e - post) / 1e6)
        paint = next((pe for pt, pe, n in seq if n == "paint" and pt >= e), None)
        if paint is not None:
            refreshed.append((paint - post) / 1e6)
        # The program names its capture file relative to its folder.
        mine = [x for x in syncs if x[2] >= post and x[2] - post < 2e9
                and (x[3].startswith(folder + "/") or not x[3].startswith("/"))
                and "/archive/" not in x[3] and not x[3].startswith("archive/")]
        ren = [x[2] for x in mine if x[0] == "rename" and os.path.basename(x[3]) == "Quorvel.csv"]
        if ren:
            placed.append((ren[0] - post) / 1e6)
        syn = [x[2] for x in mine if x[0] in ("fdatasync", "fsync") and "/archive/" not in x[3]]
        if syn:
            durable.append((min(syn) - post) / 1e6)
    return len(captures), handled, refreshed, placed, durable, woken

def row(what, v, goal=None):
    if not v:
        return f"| {what} | – | – | – | – | none seen |"
    g = ""
    if goal:
        g = "✔" if pct(v, 50) <= goal[0] and pct(v, 99) <= goal[1] else "✘"
    return (f"| {what} | {len(v)} | {fmt(pct(v, 50))} ms | {fmt(pct(v, 99))} ms | "
            f"{fmt(max(v))} ms | {g} |")

free_events, free_all, *_ = load("free")
fail_events, fail_all, *_ = load("failing")
captures = open(f"{work}/free.captures").read().strip()
per_byte = (rss_filled - rss_before) * 1024 / fill
start_growth = rss_started - rss_idle
per_byte_log = (rss_filled - rss_before - start_growth) * 1024 / fill
lat = {n: latency(n) for n in ("free", "plain")}
lat_rows = []
for n, label in (("free", "archive on, 10,000 captures in its folder"), ("plain", "no archive")):
    count, handled, refreshed, placed, durable, woken = lat[n]
    lat_rows += [
        row(f"post to the handler's end ({label})", handled),
        row(f"post to the refresh sent to X ({label})", refreshed,
            (1.5, 3) if n == "free" else None),
        row(f"post to the file in place ({label})", placed),
        row(f"post to the file on disk, fdatasync returned ({label})", durable),
    ]
lat_table = "\n".join(["| from the board's post of the end message | captures | median | p99 | max | goal median ≤ 1.5 ms, p99 ≤ 3 ms |",
                       "|---|---|---|---|---|---|"] + lat_rows)
# Two cores: ticks counted over the steady run; the end message's lateness: from the board's post to the
# start of its handling on the window thread.
p_events, p_all, p_seq, p_posts, p_start, p_stop = load("pinned")
s_start, s_stop = mark(f"{work}/pinned.steady_from"), mark(f"{work}/pinned.steady_to")
p_ticks = sum(1 for t, e, n in p_seq if n == "tick" and s_start <= t <= s_stop)
p_secs = (s_stop - s_start) / 1e9
p_free = [(e - t) / 1e6 for t, e, n in p_seq if s_start <= t <= s_stop]
p_lat = latency("pinned")
p_woken = p_lat[5]
two_cores = f"""### Two cores beside busy loops

The program pinned with `taskset -c {cores}`, a busy loop (`while :; do :; done`) pinned to each of
the two cores, no archive: free run alone for {p_secs:.1f} s, {p_ticks} ticks
({p_ticks / p_secs:.2f} a second; goal 10) {'✔' if p_ticks / p_secs >= 9.9 else '✘'}; then {pinned_s} s of
free run with an inspection every 3 s for the end message.

| on two cores beside busy loops | count | median | p99 | max |
|---|---|---|---|---|
{row("end message: from the board's post to its handling on the window thread", p_woken).rsplit(' |', 2)[0]} |
{row("the window thread's events in free run", p_free).rsplit(' |', 2)[0]} |
{row("the window thread's events with inspections", p_all).rsplit(' |', 2)[0]} |
"""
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
10 MB log, {rss_end} KiB {failing_s} s later: {per_byte:.2f} bytes per byte of log, the growth from
the idle window included. Of that growth, {start_growth} KiB is what starting a failing free run
costs without the long log (a run without the fill: {rss_idle} KiB idle, {rss_started} KiB after
8 s of failing free run, as long as the fill run ran); the rest, {per_byte_log:.2f} bytes per byte of log, is the log's: the
dialog's own copy, the log control's and its index (goal ≤ 2).

### A capture as the operator sees it

From the moment the board's thread posts the end message (the probe, in `PostMessage`) to the end
of the end message's handler, to the end of the first screen update after it (the window's pixels
written to the X connection), to the capture file put in place (its rename to `Quorvel.csv`) and
to the file on disk (the first `fdatasync` or `fsync` on it returned); the file's calls are timed by
a preloaded shim (`bench/sync_shim.c`) on the same clock. The same runs as above, and one without
the archive:

{lat_table}

{two_cores}
Command: `bench/window_thread.sh build-perf-run {free_s} {failing_s} OUT.md` (bench/run runs it).
""")
PY
