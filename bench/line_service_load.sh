#!/usr/bin/env bash
# quorvel-line, the line page's service, under a line of 50 stations each at 0.64 limit-overs a
# second, through a real mosquitto on 127.0.0.1: its processor share and memory over the run, and
# the database's growth, extrapolated to a day from the growth measured.
#
#   bench/line_service_load.sh [--quick] [BUILD]     (BUILD default $QUORVEL_BENCH_BUILD, else build)
#
# The stations are one script publishing what a re-arming station with an archive publishes, on
# each station's topics and in its message format (tests/line/line_stations.py): at each
# limit-over the state "tripped" (retained, QoS 1), the limit-over with its 1000 values (QoS 1),
# the archive's picture (QoS 1; a picture the program drew, docs/images/archive-upper.png), and
# 0.5 s later the state "armed" again; the stations spread over the period. One page's stream of
# live updates is open (curl on /events), as when a supervisor watches the line.
# quorvel-line is pinned with taskset to the idlest core, the broker and the script to two others.
# Its share is every thread's scheduler time (/proc/PID/task/*/schedstat) over windows of 60 s
# (10 s with --quick), its memory the resident set at each window's end, the database's size
# SQLite's own count of pages in use (pages less free pages, the write-ahead log's committed pages
# included) at each window's end.
#
# The full run takes 10 minutes of load (about 10.5 minutes in all): longer than the other
# scripts, because a service's memory and database are judged over minutes, not seconds.
# --quick: 50 s. A Markdown section on standard output, diagnostics on standard error; exit 0
# when measured, 2 when a part is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[ "${1:-}" = "--quick" ] && { quick=1; shift; }
build=${1:-${QUORVEL_BENCH_BUILD:-$root/build}}
if [ "$quick" = 1 ]; then seconds=50 window=10; else seconds=600 window=60; fi
heading="### The line page's service with 50 stations"
missing() { echo "line_service_load.sh: $*" >&2; echo "$heading"; echo; echo "Not measured: $*."; exit 2; }
line=$build/line/quorvel-line
[ -x "$line" ] || missing "no $line (build with libsqlite3-dev and libcpp-httplib-dev installed)"
for tool in mosquitto mosquitto_passwd curl taskset python3; do
  command -v "$tool" >/dev/null || missing "$tool is not installed"
done
/usr/bin/python3 -c "import paho.mqtt.client, sqlite3" 2>/dev/null || missing "python3-paho-mqtt is not installed"
line=$(realpath "$line")
# shellcheck source=lib/measure.sh
. "$root/bench/lib/measure.sh"
# shellcheck source=../tests/net/broker_lib.sh
. "$root/tests/net/broker_lib.sh" "$line"
read -r line_core broker_core script_core < <(least_busy_cores 3 | tr , ' ')
echo "quorvel-line on core $line_core, mosquitto on $broker_core, the stations' script on $script_core" >&2
new_broker
# The broker's full log would write every publish: a line of 50 stations is measured, not logged.
sed -i 's/^log_type all$/log_type error/' "$work/broker.conf"
stop_broker
start_broker
taskset -a -pc "$broker_core" "$broker_pid" >/dev/null
printf 'watcher-secret\n' >"$work/watcher.pw"

QUORVEL_LOAD_WORK="$work" QUORVEL_LOAD_PORT="$port" QUORVEL_LOAD_LINE="$line" \
  QUORVEL_LOAD_SECONDS="$seconds" QUORVEL_LOAD_WINDOW="$window" QUORVEL_LOAD_CORES="$line_core $broker_core $script_core" \
  QUORVEL_LOAD_BROKER="$broker_pid" QUORVEL_LOAD_QUICK="$quick" QUORVEL_LOAD_START="$(load_avg)" \
  QUORVEL_LOAD_PICTURE="$root/docs/images/archive-upper.png" \
  taskset -c "$script_core" /usr/bin/python3 - "$root" <<'PY'
import os, signal, sqlite3, statistics, subprocess, sys, threading, time

root = sys.argv[1]
sys.path.insert(0, os.path.join(root, "tests", "line"))
import line_stations  # noqa: E402

E = os.environ
work, port, line_bin = E["QUORVEL_LOAD_WORK"], int(E["QUORVEL_LOAD_PORT"]), E["QUORVEL_LOAD_LINE"]
seconds, window = float(E["QUORVEL_LOAD_SECONDS"]), float(E["QUORVEL_LOAD_WINDOW"])
line_core, broker_core, script_core = E["QUORVEL_LOAD_CORES"].split()
broker_pid = int(E["QUORVEL_LOAD_BROKER"])
quick = E["QUORVEL_LOAD_QUICK"] == "1"
STATIONS, RATE, REARM = 50, 0.64, 0.5
picture = open(E["QUORVEL_LOAD_PICTURE"], "rb").read()


def log(*a):
    print(*a, file=sys.stderr, flush=True)


def sched_ns(pid):
    # The process's CPU-time clock: every thread's scheduler time, the ended ones too.
    try:
        return time.clock_gettime_ns(((~pid) << 3) | 2)
    except OSError:
        pass
    total = 0
    try:
        for t in os.listdir(f"/proc/{pid}/task"):
            try:
                total += int(open(f"/proc/{pid}/task/{t}/schedstat").read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    except OSError:
        pass
    return total


def status_kb(pid, field):
    for l in open(f"/proc/{pid}/status"):
        if l.startswith(field + ":"):
            return int(l.split()[1])
    return 0


def loadavg():
    return " ".join(open("/proc/loadavg").read().split()[:3])


state_home = os.path.join(work, "line-state")
database = os.path.join(state_home, "quorvel", "line", "line.sqlite3")


def db_bytes():
    """Bytes in use by the database's pages (SQLite's own count), and on disk with its log."""
    c = sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=5)
    try:
        pages = c.execute("PRAGMA page_count").fetchone()[0]
        free = c.execute("PRAGMA freelist_count").fetchone()[0]
        size = c.execute("PRAGMA page_size").fetchone()[0]
        rows = c.execute("SELECT COUNT(*) FROM messages").fetchone()[0]
    finally:
        c.close()
    disk = sum(os.path.getsize(database + s) for s in ("", "-wal") if os.path.exists(database + s))
    return (pages - free) * size, disk, rows


env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVEL_")}
env.update({"QUORVEL_MQTT": f"mqtt://127.0.0.1:{port}", "QUORVEL_MQTT_USER": "watcher",
            "QUORVEL_MQTT_PASSWORD_FILE": os.path.join(work, "watcher.pw"),
            "QUORVEL_LINE_PORT": "0", "XDG_STATE_HOME": state_home})
out_path = os.path.join(work, "line.out")
out = open(out_path, "w")
line = subprocess.Popen(["taskset", "-c", line_core, line_bin], env=env, stdout=out, stderr=subprocess.STDOUT)
url = None
for _ in range(400):
    text = open(out_path).read()
    if "the page is at " in text and "connected" in text:
        url = text.split("the page is at ", 1)[1].split()[0]
        break
    if line.poll() is not None:
        break
    time.sleep(0.05)
if url is None:
    log("quorvel-line did not start:", open(out_path).read())
    line.kill()
    sys.exit(1)
stream = subprocess.Popen(["curl", "-sN", "--max-time", str(int(seconds + 60)), url + "events"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

sims = line_stations.Line(port, "station", "station-secret")
names = [f"st{i:02d}" for i in range(1, STATIONS + 1)]
st = {n: line_stations.Station(n) for n in names}
for n in names:
    sims.publish_state(st[n], "armed")
# The limit-overs' values made beforehand (a few per station, used in turn), so that the script's
# own work stays small beside what it sends.
sent = {"messages": 0, "bytes": 0, "limit_overs": 0}
stop = threading.Event()


def publish(topic, payload, retain=False):
    with sims.lock:
        sims.client.publish(topic, payload, qos=1, retain=retain)
    sent["messages"] += 1
    sent["bytes"] += len(payload)


def run_line():
    period = 1.0 / RATE
    start = time.monotonic()
    due = {n: start + i * period / len(names) for i, n in enumerate(names)}
    rearm = {}
    while not stop.is_set():
        now = time.monotonic()
        for n in names:
            s = st[n]
            if due[n] <= now:
                publish(f"quorvel/{n}/state", line_stations.encode(s.state_message("tripped")), True)
                values, m = s.limit_over_message()
                publish(f"quorvel/{n}/limit-over", line_stations.encode(m, values))
                publish(f"quorvel/{n}/picture/{m['id']}", picture)
                sent["limit_overs"] += 1
                rearm[n] = due[n] + REARM
                due[n] += period
            if n in rearm and rearm[n] <= now:
                del rearm[n]
                publish(f"quorvel/{n}/state", line_stations.encode(s.state_message("armed")), True)
        time.sleep(0.005)


publisher = threading.Thread(target=run_line)
publisher.start()
time.sleep(3)  # the first limit-overs of every station in

rows = []
t0 = time.monotonic()
n0, b0 = sched_ns(line.pid), sched_ns(broker_pid)
sent0 = dict(sent)
db0 = db_bytes()
rss0 = status_kb(line.pid, "VmRSS")
load0 = loadavg()
log(f"start: resident {rss0} KiB, database {db0[0]} bytes in use, {db0[2]} messages, load {load0}")
prev_t, prev_n, prev_b = t0, n0, b0
while time.monotonic() - t0 < seconds - 0.01:
    load = loadavg()
    time.sleep(min(window, seconds - (time.monotonic() - t0)))
    t, n, b = time.monotonic(), sched_ns(line.pid), sched_ns(broker_pid)
    if line.poll() is not None:
        log("quorvel-line ended during the run:", open(out_path).read()[-2000:])
        break
    db = db_bytes()
    row = {"t": t - t0, "share": 100 * (n - prev_n) / 1e9 / (t - prev_t),
           "broker": 100 * (b - prev_b) / 1e9 / (t - prev_t), "rss": status_kb(line.pid, "VmRSS"),
           "db": db[0], "disk": db[1], "rows": db[2], "load": load}
    rows.append(row)
    log(f"{row['t']:5.0f} s: quorvel-line {row['share']:.3f} % of a core, mosquitto {row['broker']:.3f} %, "
        f"resident {row['rss']} KiB, database {row['db'] / 2**20:.2f} MiB in use ({row['rows']} messages), load {load}")
    prev_t, prev_n, prev_b = t, n, b
t_end = time.monotonic()
n_end, b_end = sched_ns(line.pid), sched_ns(broker_pid)
hwm = status_kb(line.pid, "VmHWM") if line.poll() is None else 0
stop.set()
publisher.join()
sims.close() if hasattr(sims, "close") else None
stream.terminate()
line.send_signal(signal.SIGTERM)
try:
    line.wait(10)
except subprocess.TimeoutExpired:
    line.kill()

if not rows:
    print("### The line page's service with 50 stations\n\nNot measured: the run ended early.")
    sys.exit(0)
span = t_end - t0
share = 100 * (n_end - n0) / 1e9 / span
broker = 100 * (b_end - b0) / 1e9 / span
shares = [r["share"] for r in rows]
lo_rate = (sent["limit_overs"] - sent0["limit_overs"]) / span
msg_rate = (sent["messages"] - sent0["messages"]) / span
byte_rate = (sent["bytes"] - sent0["bytes"]) / span
growth = rows[-1]["db"] - db0[0]
per_day = growth / span * 86400
per_message = growth / max(1, rows[-1]["rows"] - db0[2])
bound = 2048 * 2**20
days_to_bound = (bound - rows[-1]["db"]) / per_day if per_day > 0 else float("inf")
rss_end = rows[-1]["rss"]
P = print
P("### The line page's service with 50 stations")
P()
P(f"`bench/line_service_load.sh{' --quick' if quick else ''}`: quorvel-line (the build's, defaults: "
  f"30 days kept, 2048 MiB at most) subscribed through a mosquitto of its own on 127.0.0.1; 50 "
  f"stations published by one script as a re-arming station with an archive publishes (at each "
  f"limit-over the state \"tripped\", the limit-over with 1000 values, the archive's picture of "
  f"{len(picture)} bytes, and 0.5 s later the state \"armed\"), each at {RATE} limit-overs a "
  f"second; one page's live stream open. quorvel-line pinned to core {line_core}, mosquitto to "
  f"{broker_core}, the script to {script_core}; {span:.0f} s measured"
  + (" (the quick run)" if quick else " (10 minutes: longer than the other sections, at most 10 minutes)")
  + f" in windows of {window:.0f} s, every thread's scheduler time (`/proc/PID/task/*/schedstat`). "
  f"Load at the start {load0}.")
P()
P("| figure | measured | spread over the windows |")
P("|---|---|---|")
stored_rate = (rows[-1]["rows"] - db0[2]) / (rows[-1]["t"])
P(f"| sent by the stations | {lo_rate:.1f} limit-overs a second ({msg_rate:.0f} messages, {byte_rate / 1024:.0f} KiB a second) | |")
P(f"| kept by quorvel-line | {stored_rate:.0f} messages a second | |")
P(f"| quorvel-line's processor share | {share:.3f} % of a core | {min(shares):.3f} – {max(shares):.3f} % (median {statistics.median(shares):.3f} %) |")
P(f"| mosquitto beside it | {broker:.3f} % of a core | {min(r['broker'] for r in rows):.3f} – {max(r['broker'] for r in rows):.3f} % |")
P(f"| quorvel-line's resident memory | {rss0} KiB at the start, {rss_end} KiB at the end (peak {hwm} KiB) | {min(r['rss'] for r in rows)} – {max(r['rss'] for r in rows)} KiB |")
P(f"| the database in use | {db0[0] / 2**20:.2f} MiB at the start, {rows[-1]['db'] / 2**20:.2f} MiB at the end ({rows[-1]['rows']} messages; on disk with its log {rows[-1]['disk'] / 2**20:.2f} MiB) | {per_message:.0f} bytes a message kept |")
P(f"| the database's growth a day, extrapolated from the {span:.0f} s measured | {per_day / 2**30:.2f} GiB a day | the size bound (2048 MiB) reached after {f'{days_to_bound:.1f} days' if days_to_bound >= 1 else f'{24 * days_to_bound:.1f} hours'}, then the oldest pruned |")
P()
P("Load at each window's start: " + "; ".join(r["load"] for r in rows) + ".")
P()
P("No goal was set for these figures; they are what a line of 50 such stations costs the machine "
  "that serves its page. The growth a day is the growth measured in this run scaled to 24 hours, "
  "not a day's measurement.")
PY
