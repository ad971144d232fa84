#!/usr/bin/env bash
# The processor share of the whole program in free run at the program's clock (100 µs, 10 kHz),
# thread by thread: on the simulated board with its default signal, on the simulated board with
# the demo device's sine (`sine=4,freq=500`: at 10 kHz the very values of the demo's 20-sample
# sine, so the window draws the same picture), and on the board on libsigrok streaming sigrok's
# demo device (demo:pattern=sine:amplitude=4). Each run starts the real program alone on a
# virtual display of its own, types the device name, initializes, starts free run, lets it
# settle and reads every thread's processor time (schedstat) over a window; the order of the
# three rotates each round.
#
#   bench/sigrok_share.sh [--report] [--profile[=SECONDS]] PROGRAM [SECONDS] [ROUNDS]
#                                                 (default 20 s per run, 2 rounds)
#
# Prints a Markdown table (medians over the rounds): the whole process, the window thread, the
# sigrok session's thread and its wake-ups a second. --report: with a heading and text, for the
# end of docs/performance.md. --profile: then one more run on the demo device with
# `perf record -e cpu-clock --call-graph dwarf` on the session's thread (default 60 s: the thread
# runs about 0.1 ms ten times a second, and each run yields about one sample), its samples
# split into the demo driver generating its pattern inside libsigrok, libsigrok's and GLib's
# session machinery (the main loop, its poll and the kernel's wake-up, the packet's dispatch),
# and the program's own feed callback (conversion, copy into the ring, the check, the lock).
# Each round also runs bench/wake_floor (built beside the program, in its build's bench/): a
# thread that only wakes on a 100 ms timer in a GLib main loop of its own, the floor under the
# session thread's share on this machine.
set -euo pipefail
report=0 profile=0 profile_s=60
while [ $# -gt 0 ]; do
  case "$1" in
    --report) report=1; shift ;;
    --profile) profile=1; shift ;;
    --profile=*) profile=1 profile_s=${1#--profile=}; shift ;;
    *) break ;;
  esac
done
program=$(realpath "${1:?usage: sigrok_share.sh [--report] [--profile] PROGRAM [SECONDS] [ROUNDS]}")
seconds=${2:-20} rounds=${3:-2}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/free_run.sh
. "$root/bench/lib/free_run.sh"
# shellcheck source=../scripts/lib/virtual_display.sh
. "$root/scripts/lib/virtual_display.sh"
# shellcheck source=lib/measure.sh
. "$root/bench/lib/measure.sh"
bench_work_dir
app_pid=

demo="demo:pattern=sine:amplitude=4"
demo_sine="sine=4,freq=500"

# One line per thread: id, name (blanks made _), processor ns, times it ran; then the whole
# process (threads that ended included) as "whole".
threads() {
  thread_ns "$app_pid"
  echo "whole whole $(sched_ns "$app_pid") 0"
}

# Starts the program in free run on the current display: BOARD is simulated, simulated-sine or
# sigrok. Sets app_pid.
start_board() {
  local board=$1 driver=simulated device=AIO000 signal=
  case "$board" in
    simulated-sine) signal=$demo_sine ;;
    sigrok) driver=sigrok device=$demo ;;
  esac
  (cd "$work" && exec taskset -c "$BENCH_PROGRAM_CORES" env -u QUORVEL_FAULTS -u QUORVEL_ARCHIVE -u QUORVEL_SIGNAL \
    ${signal:+QUORVEL_SIGNAL="$signal"} QUORVEL_DRIVER="$driver" XDG_RUNTIME_DIR="$work/xdg" \
    "$program") >"$work/$board.log" 2>&1 &
  app_pid=$!
  bench_track "$app_pid"
  local window
  window=$(wait_for_window "$app_pid" 600 0.05) || { cat "$work/$board.log" >&2; return 1; }
  start_free_run "$window" "$device"
  sleep 3  # let start-up work settle
  [ -n "${QUORVEL_SHARE_SHOT:-}" ] && import -window root "${QUORVEL_SHARE_SHOT%.png}-$board.png"
  return 0
}

stop_board() {
  [ -n "$app_pid" ] && bench_stop "$app_pid"
  app_pid=
  stop_virtual_display
}

# BOARD: one run; appends "board whole window session session_wakeups_per_s" to results.
measure() {
  local board=$1 t0 t1 load
  pick_cores
  start_pinned_display
  start_board "$board" || { stop_board; return 1; }
  load=$(load_1)
  threads >"$work/t0"
  t0=$(date +%s.%N)
  sleep "$seconds"
  t1=$(date +%s.%N)
  threads >"$work/t1"
  awk -v b="$board" -v main="$app_pid" -v s="$t0" -v e="$t1" -v load="$load" '
    FNR == NR { ns[$1] = $3; runs[$1] = $4; next }
    { d = $3 - ns[$1]; r = $4 - runs[$1]
      if ($1 == "whole") { whole = d; next }
      if ($1 == main) window += d
      if ($2 == "sigrok_session") { session += d; wakes += r } }
    END { w = e - s; printf "%s %.4f %.4f %.4f %.1f %s\n", b, 100 * whole / 1e9 / w,
          100 * window / 1e9 / w, 100 * session / 1e9 / w, wakes / w, load }' \
    "$work/t0" "$work/t1" >>"$work/results"
  stop_board
}

boards=(simulated simulated-sine sigrok)
floor=$(dirname "$program")/../bench/wake_floor
: >"$work/results"
for round in $(seq "$rounds"); do
  for i in 0 1 2; do measure "${boards[$(((i + round) % 3))]}"; done
  if [ -x "$floor" ]; then
    pick_cores
    load=$(load_1)
    pinned "$floor" "$seconds" 100 |
      awk -v load="$load" '{printf "floor %.4f 0 %.4f %.1f %s\n", $1, $1, $6, load}' >>"$work/results"
  fi
done

if [ "$profile" = 1 ]; then
  command -v perf >/dev/null || { echo "sigrok_share.sh: --profile needs perf (linux-perf)" >&2; exit 1; }
  pick_cores
  start_pinned_display
  start_board sigrok
  session=$(for t in /proc/"$app_pid"/task/*; do
    [ "$(cat "$t/comm")" = "sigrok session" ] && echo "${t##*/}"; done | head -n 1)
  [ -n "$session" ] || { echo "sigrok_share.sh: no session thread" >&2; exit 1; }
  perf record -q -e cpu-clock -F 20000 -m 4096 --call-graph dwarf,16384 -t "$session" \
    -o "$work/perf.data" -- sleep "$profile_s" >"$work/perf.log" 2>&1 || true
  stop_board
  perf script -i "$work/perf.data" -F tid,period,ip,sym,dso 2>/dev/null >"$work/perf.txt" || true
  libsigrok=$(awk '/libsigrok\.so/ {gsub(/[()]/, "", $NF); print $NF; exit}' "$work/perf.txt")
fi

python3 - "$work/results" "$seconds" "$rounds" "$report" "$profile" "$work/perf.txt" \
  "${libsigrok:-}" "$profile_s" <<'PY'
import bisect, collections, re, statistics, subprocess, sys

results, seconds, rounds, report, profile, perf_txt, libsigrok, profile_s = sys.argv[1:9]
by = collections.defaultdict(list)
for line in open(results):
    board, *values = line.split()
    by[board].append([float(v) for v in values])
med = {b: [statistics.median(col) for col in zip(*rows)] for b, rows in by.items()}
names = {
    "simulated": "simulated board, default signal",
    "simulated-sine": "simulated board, the demo's sine (`sine=4,freq=500`)",
    "sigrok": "board on libsigrok, demo device (`demo:pattern=sine:amplitude=4`)",
}
out = []
P = out.append
if report == "1":
    P("")
    P("## The board on libsigrok")
    P("")
    P(f"Free run at the program's clock (100 µs, 10 kHz), each run alone on a display of its own, "
      "the program pinned to two of the three idlest cores and its X server to the third (`taskset`), "
      f"3 s of settling, then {seconds} s measured; {rounds} rounds, the order rotated; the "
      "scheduler's time of every thread, ended ones included (the process's CPU clock), medians (`bench/sigrok_share.sh`). The demo device's "
      "sine is a full-height zigzag on the plot, the default signal a flat line: the simulated "
      "board is measured with both, so that the board's own cost is compared on the same picture.")
    P("")
P("| board | whole process | window thread | sigrok session | its wake-ups | against the same picture on the simulated board | load at each window's start |")
P("|---|---|---|---|---|---|---|")
for b in ("simulated", "simulated-sine", "sigrok"):
    if b not in med:
        continue
    whole, window, session, wakes, _ = med[b]
    values = " ".join("%.3f" % r[0] for r in by[b])
    loads = " ".join("%.1f" % r[4] for r in by[b])
    same = med.get("simulated-sine" if b != "simulated" else "simulated")
    ratio = "%.2f×" % (whole / same[0]) if same and same[0] > 0 else ""
    P(f"| {names[b]} | {whole:.3f} % ({values}) | {window:.3f} % | "
      + (f"{session:.3f} % | {wakes:.1f}/s" if b == "sigrok" else "– | –") + f" | {ratio} | {loads} |")
if "sigrok" in med and "simulated" in med:
    P("")
    P("Against the simulated board's default signal: %.2f×." % (med["sigrok"][0] / med["simulated"][0]))
if "floor" in med:
    P("")
    P("A thread that only wakes ten times a second in a GLib main loop of its own, as the session's "
      "thread wakes for the demo device (`bench/wake_floor`, in the same rounds): %.3f %% of a core "
      "(%s), %.1f wake-ups a second; load %s." % (
          med["floor"][0], " ".join("%.3f" % r[0] for r in by["floor"]), med["floor"][3],
          " ".join("%.1f" % r[4] for r in by["floor"])))

if profile == "1" and not libsigrok:
    P("")
    P("No profile: perf recorded nothing on the session thread (perf_event_paranoid, or no perf).")
if profile == "1" and libsigrok:
    # Names for libsigrok's frames: the library is stripped, so its unwind table gives each
    # function's start, and the exported symbols name the ones that have a name.
    starts, exported = [], {}
    for line in subprocess.run(["readelf", "-wf", libsigrok], capture_output=True, text=True).stdout.splitlines():
        m = re.search(r"FDE .*pc=([0-9a-f]+)\.\.([0-9a-f]+)", line)
        if m:
            starts.append((int(m.group(1), 16), int(m.group(2), 16)))
    for line in subprocess.run(["nm", "-D", "--defined-only", libsigrok], capture_output=True, text=True).stdout.splitlines():
        p = line.split()
        if len(p) == 3:
            exported[int(p[0], 16)] = p[2]
    starts.sort()
    keys = [s for s, _ in starts]
    def function(ip):
        i = bisect.bisect_right(keys, ip) - 1
        if i < 0 or ip >= starts[i][1]:
            return "libsigrok+%x" % ip
        return exported.get(starts[i][0], "libsigrok@%x" % starts[i][0])
    samples, cur = [], None
    for line in open(perf_txt, errors="replace"):
        line = line.rstrip("\n")
        if not line.strip():
            if cur:
                samples.append(cur)
            cur = None
            continue
        header = re.match(r"\s*(\d+)\s+(\d+)\s*$", line)  # the thread and the sample's period
        if header:
            cur = [int(header.group(2)), []]
            continue
        m = re.match(r"\s*([0-9a-f]+)\s+(.*)\s+\((.*)\)$", line)
        if m and cur is not None:
            ip, sym, dso = int(m.group(1), 16), m.group(2), m.group(3)
            if "libsigrok" in dso:
                sym = function(ip)
            cur[1].append((sym, dso))  # the leaf first
    if cur:
        samples.append(cur)
    # The function that calls the program's callback is the session's send.
    senders = collections.Counter()
    for _, frames in samples:
        for k, (sym, dso) in enumerate(frames):
            if "Stream::onPacket" in sym and k + 1 < len(frames) and "libsigrok" in frames[k + 1][1]:
                senders[frames[k + 1][0]] += 1
    send = senders.most_common(1)[0][0] if senders else None
    split = collections.Counter()
    for period, frames in samples:
        syms = [s for s, _ in frames]
        if any("Stream::onPacket" in s for s in syms):
            demo_fault = any("collectReplacedList" in s for s in syms)
            split["ours, freeing the demo driver's leaked lists" if demo_fault else "ours"] += period
            continue
        # Root first: what runs below GLib's dispatch of the session's source.
        chain = list(reversed(frames))
        below = next((chain[k + 1:] for k, (s, _) in enumerate(chain) if s == "g_main_context_dispatch"), None)
        inside = [s for s, d in below or [] if "libsigrok" in d]
        if send is not None and send in inside:
            split["session machinery"] += period
        elif len(inside) >= 2:  # the session's source, then the driver's own functions
            split["demo driver"] += period
        else:
            split["session machinery"] += period
    total = sum(split.values()) or 1
    session_share = med.get("sigrok", [0, 0, 0, 0])[2]
    P("")
    P(f"The session thread profiled (`perf record -e cpu-clock --call-graph dwarf` on it for "
      f"{profile_s} s, {len(samples)} samples), its time split:")
    P("")
    P("| part | of the session thread | of a core |")
    P("|---|---|---|")
    for part in ("demo driver", "session machinery", "ours", "ours, freeing the demo driver's leaked lists"):
        v = split.get(part, 0) / total
        P(f"| {part} | {100 * v:.1f} % | {session_share * v:.4f} % |")
if report == "1":
    P("")
    P("The session thread wakes when the demo driver's timer fires, every 100 ms (one main-loop "
      "iteration, one poll, two packets); a thread that does nothing but wake that often costs "
      "what `bench/wake_floor` gives, most of the session machinery's part. The demo driver's part "
      "(generating its pattern, a new channel list per packet) is work a real device does not do; "
      "a real device pays its own transfers' wake-ups and the conversion of its raw values "
      "instead. The program's own part: each packet converted straight into the ring, the check "
      "of the window, one lock per packet, and the freeing of the demo driver's leaked channel "
      "lists.")
print("\n".join(out))
PY
