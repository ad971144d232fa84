"""The measuring half of bench/line_page.sh."""
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "line"))
import line_stations  # noqa: E402
from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402

work = os.environ["QUORVEL_LINE_TEST_WORK"]
port = int(os.environ["QUORVEL_LINE_TEST_PORT"])
seconds = float(os.environ.get("QUORVEL_LINE_BENCH_SECONDS", "60"))
RATE = float(os.environ.get("QUORVEL_LINE_BENCH_RATE", "0.64"))  # limit-overs a second per station
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    try:
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS
    except (OSError, IndexError):
        return 0.0


def descendants(pid):
    parent = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                parent[int(entry)] = int(open(f"/proc/{entry}/stat").read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for child, up in parent.items():
            if up == p:
                out.append(child)
                todo.append(child)
    return out


def kind(pid):
    # Chromium rewrites its command line in place: look for the type anywhere in it.
    try:
        cmd = open(f"/proc/{pid}/cmdline", "rb").read().replace(b"\0", b" ")
    except OSError:
        return "gone"
    m = re.search(rb"--type=([a-z-]+)", cmd)
    if m:
        return m.group(1).decode()
    return "browser" if b"chrom" in cmd.split(b" ", 1)[0] else os.path.basename(cmd.split(b" ", 1)[0].decode(errors="replace"))


def pct(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def main():
    env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVEL_")}
    env.update({"QUORVEL_MQTT": f"mqtt://127.0.0.1:{port}", "QUORVEL_MQTT_USER": "watcher",
                "QUORVEL_MQTT_PASSWORD_FILE": os.path.join(work, "watcher.pw"),
                "QUORVEL_LINE_PORT": "0", "XDG_STATE_HOME": os.path.join(work, "line-state")})
    out = open(os.path.join(work, "line.out"), "w")
    line = subprocess.Popen([os.environ["QUORVEL_LINE_PROGRAM"]], env=env, stdout=out, stderr=subprocess.STDOUT)
    url = None
    for _ in range(200):
        text = open(os.path.join(work, "line.out")).read()
        if "the page is at " in text and "connected" in text:
            url = text.split("the page is at ", 1)[1].split()[0]
            break
        time.sleep(0.05)
    if url is None:
        sys.exit("quorvel-line did not start: " + open(os.path.join(work, "line.out")).read())

    sims = line_stations.Line(port, "station", "station-secret")
    names = [f"sim{i:02d}" for i in range(4, 51)]
    st = {n: line_stations.Station(n) for n in names}
    for n in names:
        sims.publish_state(st[n], "armed")

    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    o.add_argument("--headless=new")
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")
    o.add_argument("--window-size=1920,1080")
    o.add_argument("--user-data-dir=" + tempfile.mkdtemp(dir=work))
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
    d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                      {"width": 1920, "height": 1080, "deviceScaleFactor": 1, "mobile": False})
    d.get(url)
    for _ in range(400):
        if d.execute_script("return document.querySelectorAll('#grid .tile').length") == 50:
            break
        time.sleep(0.05)

    weight = {p: len(urllib.request.urlopen(url + p).read()) for p in ("", "line.css", "line.js")}
    snapshot = len(urllib.request.urlopen(url + "api/stations").read())

    # The real stations' capture files: each new modification time is a limit-over on disk.
    on_disk = {n: [] for n in ("real1", "real2", "real3")}
    published = {}  # scripted id -> publish time (ms since 1970)
    stop = threading.Event()
    def watch_files():
        last = {}
        while not stop.is_set():
            for n in on_disk:
                try:
                    m = os.stat(os.path.join(work, n, "Quorvel.csv")).st_mtime_ns
                except OSError:
                    continue
                if last.get(n) != m:
                    last[n] = m
                    on_disk[n].append(m / 1e6)
            time.sleep(0.002)
    def publish():
        # Each station on its own schedule, spread over the period.
        period = 1.0 / RATE
        start = time.monotonic()
        due = {n: start + i * period / len(names) for i, n in enumerate(names)}
        while not stop.is_set():
            now = time.monotonic()
            for n in names:
                if due[n] <= now:
                    t = time.time() * 1000
                    m, _ = sims.publish_limit_over(st[n], picture=False)
                    published[m["id"]] = t
                    due[n] += period
            time.sleep(0.005)
    threads = [threading.Thread(target=watch_files), threading.Thread(target=publish)]
    for t in threads:
        t.start()
    time.sleep(3)  # past the first limit-overs

    driver_pid = d.service.process.pid
    procs = {p: kind(p) for p in descendants(driver_pid)}
    before = {p: cpu_seconds(p) for p in procs}
    line_before = cpu_seconds(line.pid)
    shown = {}  # (station, id) -> shown at (ms since 1970)
    t0 = time.monotonic()
    while time.monotonic() - t0 < seconds:
        for n, i, at in d.execute_script("""const v = window.quorvelLine; const out = [];
              for (const n in v.drawn) out.push([n, v.drawn[n].id, v.drawn[n].shownAt]); return out;"""):
            shown.setdefault((n, i), at)
        time.sleep(0.25)
    elapsed = time.monotonic() - t0
    share = {}
    page_renderer = 0.0
    for p, k in procs.items():
        used = (cpu_seconds(p) - before[p]) / elapsed
        share[k] = share.get(k, 0.0) + used
        if k == "renderer":
            page_renderer = max(page_renderer, used)
    line_share = (cpu_seconds(line.pid) - line_before) / elapsed
    updates = d.execute_script("return window.quorvelLine.updates")
    stop.set()
    for t in threads:
        t.join()
    d.quit()
    sims.close()
    line.send_signal(signal.SIGTERM)
    line.wait(10)

    scripted = [at - published[i] for (n, i), at in shown.items() if i in published]
    real = []
    for (n, i), at in shown.items():
        if n in on_disk:
            writes = [w for w in on_disk[n] if w <= at]
            if writes:
                real.append(at - writes[-1])
    print(f"quorvel-line page, 50 stations ({len(names)} scripted at {RATE} limit-overs/s each, 3 real), "
          f"{elapsed:.0f} s")
    print(f"  page weight: index {weight['']} B, css {weight['line.css']} B, js {weight['line.js']} B; "
          f"first snapshot of the line {snapshot} B")
    if real:
        print(f"  real stations, capture file on disk -> tile drawn: median {statistics.median(real):.0f} ms, "
              f"p99 {pct(real, 99):.0f} ms, max {max(real):.0f} ms ({len(real)} limit-overs)")
    if scripted:
        print(f"  scripted stations, published -> tile drawn: median {statistics.median(scripted):.0f} ms, "
              f"p99 {pct(scripted, 99):.0f} ms, max {max(scripted):.0f} ms ({len(scripted)} limit-overs)")
    print(f"  the page's renderer: {page_renderer * 100:.1f} % of one core over {elapsed:.0f} s")
    print("  processor share by process kind (one core = 100 %): " +
          ", ".join(f"{k} {v * 100:.1f} %" for k, v in sorted(share.items(), key=lambda x: -x[1])) +
          f"; quorvel-line {line_share * 100:.1f} %")
    print(f"  page updates (animation frames with changes): {updates}")


main()
