"""The checks of line_page.sh, in a real browser (headless chromium through chromedriver).

The shell script has started the broker and three real stations; this script starts
quorvel-line and 47 stations of its own, then checks what the page shows."""
import json
import os
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import line_stations  # noqa: E402
import paho.mqtt.client as mqtt  # noqa: E402
from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402

work = os.environ["QUORVEL_LINE_TEST_WORK"]
broker_port = int(os.environ["QUORVEL_LINE_TEST_PORT"])
program = os.environ["QUORVEL_LINE_PROGRAM"]
real = dict(item.split(":") for item in os.environ["QUORVEL_LINE_TEST_REAL"].split())
real = {name: int(pid) for name, pid in real.items()}
WITHIN = 2.0  # seconds from a message on the broker to the tile


def fail(why):
    print("FAIL:", why, flush=True)
    for f in ("line.out",):
        p = os.path.join(work, f)
        if os.path.exists(p):
            print("--- " + p + "\n" + open(p, encoding="utf-8", errors="replace").read()[-4000:])
    sys.exit(1)


def check(cond, why):
    if not cond:
        fail(why)


def wait_until(what, cond, seconds=20.0, step=0.05):
    end = time.monotonic() + seconds
    while True:
        got = cond()
        if got:
            return got
        if time.monotonic() > end:
            fail(f"{what}: not within {seconds} s")
        time.sleep(step)


class LineProgram:
    def __init__(self, state, port=0, extra=None):
        self.state, self.port, self.extra = state, port, extra or {}
        self.out = os.path.join(work, "line.out")

    def start(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVEL_")}
        env.update({"QUORVEL_MQTT": f"mqtt://127.0.0.1:{broker_port}", "QUORVEL_MQTT_USER": "watcher",
                    "QUORVEL_MQTT_PASSWORD_FILE": os.path.join(work, "watcher.pw"),
                    "QUORVEL_LINE_PORT": str(self.port), "XDG_STATE_HOME": self.state,
                    "QUORVEL_LINE_CLIENT_ID": "line-test-" + os.path.basename(self.state)})
        env.update(self.extra)
        self.log = open(self.out, "a", encoding="utf-8")
        self.mark = os.path.getsize(self.out)
        self.proc = subprocess.Popen([program], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        def url():
            text = open(self.out, encoding="utf-8").read()[self.mark:]
            for line in text.splitlines():
                if "the page is at " in line:
                    return line.split("the page is at ", 1)[1].strip()
            check(self.proc.poll() is None, "quorvel-line ended at start: " + text)
            return None
        self.url = wait_until("quorvel-line's address", url, 10)
        self.port = int(self.url.rstrip("/").rsplit(":", 1)[1])
        wait_until("quorvel-line's broker connection",
                   lambda: "connected" in open(self.out, encoding="utf-8").read()[self.mark:], 10)
        return self

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(10)
        check(code == 0, f"quorvel-line ended with {code} on SIGTERM")
        self.log.close()


def browser():
    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    o.add_argument("--headless=new")
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")  # chromium's sandbox cannot run as root
    o.add_argument("--window-size=1920,1080")
    o.add_argument("--user-data-dir=" + tempfile.mkdtemp(dir=work))
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
    d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                      {"width": 1920, "height": 1080, "deviceScaleFactor": 1, "mobile": False})
    return d


TILES_JS = """
const v = window.quorvelLine;
if (!v) return null;
return [...document.querySelectorAll('#grid .tile')].map(t => {
  const n = t.dataset.station, d = v.drawn[n] || {}, r = t.getBoundingClientRect();
  return {name: n, state: t.querySelector('.state').textContent, stale: t.classList.contains('stale'),
          age: t.querySelector('.age').textContent, counts: t.querySelector('.counts').textContent,
          problem: t.querySelector('.problem').textContent, time: t.querySelector('.time').textContent,
          id: d.id === undefined ? null : d.id, values: d.values || null,
          rect: [r.left, r.top, r.right, r.bottom]};
});
"""


def tiles(d):
    return {t["name"]: t for t in (d.execute_script(TILES_JS) or [])}


# Red pixels of the trace on a tile's canvas: a trace was drawn, not only its frame.
RED_JS = """
const t = [...document.querySelectorAll('#grid .tile')].find(t => t.dataset.station === arguments[0]);
const c = t.querySelector('canvas'), g = c.getContext('2d');
const p = g.getImageData(0, 0, c.width, c.height).data;
let red = 0;
for (let i = 0; i < p.length; i += 4) if (p[i] > 150 && p[i + 1] < 110 && p[i + 2] < 110) red++;
return red;
"""


def main():
    line = LineProgram(os.path.join(work, "line-state")).start()
    check(line.url.startswith("http://127.0.0.1:"), "listens on 127.0.0.1 by default: " + line.url)

    # What the real stations send, as an independent subscriber sees it.
    seen = []
    seen_lock = threading.Lock()
    def on_message(c, u, m):
        name = m.topic.split("/")[1]
        if name in real and m.topic.endswith("/limit-over"):
            with seen_lock:
                seen.append((time.monotonic(), name, json.loads(m.payload, parse_float=str)))
    sub = mqtt.Client(client_id="line-test-watch", clean_session=True)
    sub.username_pw_set("watcher", "watcher-secret")
    sub.on_message = on_message
    sub.on_connect = lambda c, u, f, rc: c.subscribe("quorvel/+/limit-over", qos=1)
    sub.connect("127.0.0.1", broker_port)
    sub.loop_start()

    sims = line_stations.Line(broker_port, "station", "station-secret")
    names = [f"sim{i:02d}" for i in range(4, 50)] + ["検査-50"]
    st = {n: line_stations.Station(n, heartbeat_s=2 if n == "sim05" else 60) for n in names}
    st["sim07"].problem = '<img src=x onerror="window.pwned=1">アーカイブに書けません'
    for n in names:
        sims.publish_state(st[n], "armed")
    last = {}
    for n in names:
        if n != "sim05":
            last[n] = sims.publish_limit_over(st[n], crossed="both" if n == "sim08" else None)

    d = browser()
    try:
        d.get(line.url)
        wait_until("50 tiles", lambda: len(tiles(d)) == 50, 20)
        t = tiles(d)
        check(set(t) == set(names) | set(real), f"tiles: {sorted(t)}")
        # All 50 on a 1920 x 1080 screen, none cut.
        for name, tile in t.items():
            l, top, r, b = tile["rect"]
            check(l >= 0 and top >= 0 and r <= 1920 and b <= 1080, f"{name}'s tile at {tile['rect']}")
        print("50 tiles within 1920 x 1080", flush=True)

        # The scripted stations: state, counts, problem and trace as sent.
        def sims_right():
            t = tiles(d)
            for n in names:
                if t[n]["state"] != "armed":
                    return False
                if n in last and t[n]["id"] != last[n][0]["id"]:
                    return False
            return t
        t = wait_until("the scripted stations' first messages", sims_right, 10)
        for n in last:
            check(t[n]["values"] is not None and [float(v) for v in last[n][1]] == t[n]["values"],
                  f"{n}: the trace's values differ from the limit-over's")
            check(d.execute_script(RED_JS, n) > 50, f"{n}: no trace drawn on the canvas")
            check("since start 1" in t[n]["counts"] and "today 1" in t[n]["counts"], f"{n}: {t[n]['counts']}")
        check(t["sim07"]["problem"] == st["sim07"].problem, "sim07's problem: " + t["sim07"]["problem"])
        check(d.execute_script("return window.pwned === undefined && !document.querySelector('#grid img')"),
              "a station's text became markup")
        check("no limit-over yet" in t["sim05"]["time"], "sim05: " + t["sim05"]["time"])
        print("the scripted stations: states, counts, problems and traces as sent", flush=True)

        # Every tile right within 2 s of a change.
        worst = 0.0
        for rnd, state in enumerate(["tripped", "stopped", "armed"]):
            started = time.monotonic()
            sent = {}
            for n in names:
                if n == "sim05":
                    continue
                sims.publish_state(st[n], state)
                if state == "tripped":
                    sent[n] = sims.publish_limit_over(st[n])
            pending = set(names) - {"sim05"}
            while pending:
                now = time.monotonic()
                check(now - started <= WITHIN, f"round {rnd}: not right within {WITHIN} s: {sorted(pending)}")
                t = tiles(d)
                for n in list(pending):
                    good = t[n]["state"] == state
                    if n in sent:
                        good = good and t[n]["id"] == sent[n][0]["id"] and \
                            t[n]["values"] == [float(v) for v in sent[n][1]]
                    if good:
                        pending.discard(n)
                        worst = max(worst, now - started)
                time.sleep(0.02)
            last.update(sent)
        print(f"47 scripted stations: every tile right within {worst:.2f} s of each change", flush=True)

        # The real stations: each limit-over on its tile within 2 s, the trace its values.
        verified = {}
        watch_from = time.monotonic()
        deadline = watch_from + 45
        while len(verified) < len(real) and time.monotonic() < deadline:
            with seen_lock:
                batch = list(seen)
            latest = {}
            for when, name, m in batch:
                if when >= watch_from:
                    latest[name] = (when, m)
            t = tiles(d)
            for name, (when, m) in latest.items():
                if name in verified:
                    continue
                if t[name]["id"] == m["id"]:
                    check(t[name]["values"] == [None if v is None else float(v) for v in m["values"]],
                          f"{name}: the trace differs from its limit-over's values")
                    check(t[name]["state"] in ("armed", "tripped"), f"{name}: {t[name]['state']}")
                    verified[name] = time.monotonic() - when
                elif time.monotonic() - when > WITHIN:
                    newer = [x for x in batch if x[1] == name and x[0] > when]
                    check(newer, f"{name}: limit-over {m['id']} not on its tile within {WITHIN} s "
                                 f"(tile shows {t[name]['id']})")
            time.sleep(0.05)
        check(len(verified) == len(real), f"real stations' limit-overs seen on the page: {verified}")
        check(all(d.execute_script(RED_JS, n) > 50 for n in real), "a real station's trace is not drawn")
        print("3 real stations: limit-overs on their tiles in " +
              ", ".join(f"{n} {v:.2f} s" for n, v in sorted(verified.items())), flush=True)

        # A silent station turns stale (heartbeat 2 s: stale after 4 s without a message).
        t0 = time.monotonic()
        wait_until("sim05 stale", lambda: tiles(d)["sim05"]["stale"], 4 + WITHIN + 2)
        t = tiles(d)
        check("stale" in t["sim05"]["age"], t["sim05"]["age"])
        check(not any(t[n]["stale"] for n in t if n != "sim05"), "another station stale")
        print(f"sim05 silent: stale after {time.monotonic() - t0:.1f} s more", flush=True)

        # A killed station: offline from its will.
        os.kill(real["real3"], signal.SIGKILL)
        t0 = time.monotonic()
        wait_until("real3 offline", lambda: tiles(d)["real3"]["state"] == "offline", WITHIN)
        print(f"real3 killed: offline on its tile in {time.monotonic() - t0:.2f} s", flush=True)

        # A gap in sim10's numbers: a row saying how many are missing.
        sims.skip(st["sim10"], 3)
        gap_lo = sims.publish_limit_over(st["sim10"], wait=True)
        wait_until("sim10's newest limit-over", lambda: tiles(d)["sim10"]["id"] == gap_lo[0]["id"], WITHIN)
        d.execute_script("[...document.querySelectorAll('#grid .tile')].find(t => t.dataset.station === 'sim10').click()")
        def history_rows():
            rows = d.execute_script("""return [...document.querySelectorAll('#history tbody tr')]
                .map(r => [r.className, r.dataset.id || '', r.textContent])""")
            return rows if rows and any(r[0] == "gap" for r in rows) else None
        rows = wait_until("sim10's gap row", history_rows, 5)
        kinds = [r[0] for r in rows]
        check(kinds[:2] == ["limit-over", "gap"] and "3 messages missing" in rows[1][2],
              f"sim10's history: {rows[:3]}")
        check(len([k for k in kinds if k == "limit-over"]) == 3, f"sim10's rows: {kinds}")
        wait_until("sim10's three pictures", lambda: d.execute_script(
            "const i = [...document.querySelectorAll('#history img')];"
            "return i.length === 3 && i.every(i => i.complete && i.naturalWidth === 64)"), WITHIN)
        shown = d.execute_script("return document.getElementById('station').hidden") is False
        check(shown, "the station's view is not shown")
        if os.environ.get("QUORVEL_LINE_SCREENSHOT_STATION"):
            d.save_screenshot(os.environ["QUORVEL_LINE_SCREENSHOT_STATION"])
        d.execute_script("document.getElementById('back').click()")
        print("sim10: a gap of 3 shown as a row of its history, pictures shown", flush=True)

        # Read-only, and the broker's password nowhere on the page.
        req = urllib.request.Request(line.url + "api/stations", data=b"{}", method="POST")
        try:
            urllib.request.urlopen(req, timeout=5)
            fail("a POST was taken")
        except urllib.error.HTTPError as e:
            check(e.code == 405, f"POST: {e.code}")
        # Another name for this machine (a site that pointed its name here) gets nothing.
        req = urllib.request.Request(line.url + "api/stations", headers={"Host": "attacker.example"})
        try:
            urllib.request.urlopen(req, timeout=5)
            fail("a request for another host name was answered")
        except urllib.error.HTTPError as e:
            check(e.code == 421, f"another host name: {e.code}")
        everything = "".join(urllib.request.urlopen(line.url + p, timeout=5).read().decode()
                             for p in ("", "line.js", "line.css", "api/stations",
                                       "api/history?station=sim10"))
        check("watcher-secret" not in everything and "station-secret" not in everything,
              "a broker password reached the page")
        if os.environ.get("QUORVEL_LINE_SCREENSHOT"):
            time.sleep(1.0)
            d.save_screenshot(os.environ["QUORVEL_LINE_SCREENSHOT"])

        # A restart of quorvel-line: the same history from its database.
        history_before = json.loads(urllib.request.urlopen(line.url + "api/history?station=sim10").read())
        before = {n: tiles(d)[n]["id"] for n in names}
        line.stop()
        line = LineProgram(os.path.join(work, "line-state"), line.port).start()
        d.refresh()
        wait_until("50 tiles after the restart", lambda: len(tiles(d)) == 50, 20)
        t = tiles(d)
        check({n: t[n]["id"] for n in names} == before, "the tiles differ after the restart")
        check(t["real3"]["state"] == "offline", "real3 after the restart: " + t["real3"]["state"])
        history_after = json.loads(urllib.request.urlopen(line.url + "api/history?station=sim10").read())
        check(history_after["rows"] == history_before["rows"], "sim10's history differs after the restart")
        print("quorvel-line restarted: the same tiles and history from its database", flush=True)
    finally:
        d.quit()
        sims.close()
        sub.loop_stop()

    line.stop()
    secure(line)
    print("line page: every check passed", flush=True)


def secure(plain):
    """TLS from a certificate file and a password from a file: nothing without them."""
    folder = os.path.join(work, "tls")
    os.makedirs(folder)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem"],
                   check=True, capture_output=True)
    with open(folder + "/page.pw", "w") as f:
        f.write("ライン-secret\n")
    line = LineProgram(os.path.join(work, "line-state"), 0, {
        "QUORVEL_LINE_CERT": folder + "/cert.pem", "QUORVEL_LINE_KEY": folder + "/key.pem",
        "QUORVEL_LINE_PASSWORD_FILE": folder + "/page.pw"}).start()
    check(line.url.startswith("https://127.0.0.1:"), line.url)
    ctx = ssl.create_default_context(cafile=folder + "/cert.pem")
    def get(auth=None):
        req = urllib.request.Request(line.url + "api/stations")
        if auth is not None:
            import base64
            req.add_header("Authorization", "Basic " + base64.b64encode(auth.encode()).decode())
        try:
            return urllib.request.urlopen(req, context=ctx, timeout=5).status
        except urllib.error.HTTPError as e:
            return e.code
    check(get() == 401, "no password: not 401")
    check(get("qa:wrong") == 401, "a wrong password: not 401")
    check(get("qa:ライン-secret") == 200, "the password: not 200")
    try:
        urllib.request.urlopen(line.url.replace("https", "http") + "api/stations", timeout=5)
        fail("plain HTTP answered on the TLS port")
    except (urllib.error.URLError, ConnectionError, OSError):
        pass
    line.stop()
    print("TLS from the certificate file, a password from the password file", flush=True)


main()
