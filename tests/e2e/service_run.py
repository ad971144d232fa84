#!/usr/bin/env python3
"""The program as a service, without a service manager: its NOTIFY_SOCKET is a datagram socket
this test reads.

1. The unit's command line as the service manager would start it (packaging/quorvel@.service:
   its environment, its env file in the manager's syntax, its working folder), offscreen, no
   display, QUORVEL_START=inspect with a re-arm, the archive and a command: READY once the start has run, WATCHDOG at the watchdog's
   rate, captures with their pictures, index lines and command runs made with the station's
   limits, share, bit and edge; every log line on standard error in UTF-8; SIGTERM: STOPPING,
   then an orderly end with the last capture whole.
2. A board that is not there at boot (socket by path): the start is tried again after each
   wait, READY is said once.
3. On a display whose server stops answering, the window thread stalls: WATCHDOG stops while
   the process lives, and comes back when the server does.
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

program = sys.argv[1]
work = tempfile.mkdtemp(prefix="quorvel-service-")
os.chmod(work, 0o700)
failures = []


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


class Manager:
    """The service manager's end of the notification socket: every datagram, with its time."""

    def __init__(self, address):
        self.address = address
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind("\0" + address[1:] if address.startswith("@") else address)
        self.sock.settimeout(0.05)
        self.messages = []
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        while self.running:
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                continue
            with self.lock:
                self.messages.append((time.monotonic(), data.decode()))

    def seen(self, text):
        with self.lock:
            return [t for t, m in self.messages if m == text]

    def all(self):
        with self.lock:
            return list(self.messages)

    def close(self):
        self.running = False
        self.thread.join()
        self.sock.close()


def wait_until(seconds, condition):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def unit_environment(unit, env_file, specifiers):
    """What the unit's [Service] hands the program: (environment, working folder). The manager's
    rules: Environment= first, the env file over it; %i, %t, %S replaced."""
    def expand(text):
        for key, value in specifiers.items():
            text = text.replace("%" + key, value)
        return text
    env, folder = {}, None
    with open(unit) as f:
        for line in f:
            line = line.strip()
            if line.startswith("Environment="):
                key, _, value = line[len("Environment="):].partition("=")
                env[key] = expand(value)
            elif line.startswith("WorkingDirectory="):
                folder = expand(line[len("WorkingDirectory="):])
    with open(env_file) as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            key, _, value = line.partition("=")
            if len(value) >= 2 and value[0] == value[-1] and value[0] in "'\"":
                value = value[1:-1]
            env[key.strip()] = value
    return env, folder


def start(folder, manager, extra, display=None, clean=False):
    os.makedirs(folder, exist_ok=True)
    if clean:
        # As the manager starts a service: its own few variables, then the unit's.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    else:
        xdg = os.path.join(folder, "xdg")
        os.makedirs(xdg, mode=0o700, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("QUORVEL_") and k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env.update({"XDG_RUNTIME_DIR": xdg, "LANG": "C.UTF-8"})
        if display:
            env["DISPLAY"] = display
        else:
            env["QT_QPA_PLATFORM"] = "offscreen"
    # The unit's WatchdogSec, shortened for the test: WATCHDOG=1 every 0.1 s.
    env.update({"NOTIFY_SOCKET": manager.address, "WATCHDOG_USEC": "200000"})
    env.update(extra)
    err = open(os.path.join(folder, "stderr.txt"), "wb")
    return subprocess.Popen([program], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=err)


def stop(process, manager, folder):
    process.send_signal(signal.SIGTERM)
    try:
        status = process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        fail("the program did not end within 30 s of SIGTERM")
    if status != 0:
        fail(f"exit status {status} after SIGTERM")
    if not wait_until(2, lambda: manager.seen("STOPPING=1")):
        fail("no STOPPING=1 at SIGTERM")
    if len(manager.seen("STOPPING=1")) != 1:
        fail("STOPPING=1 more than once")
    with open(os.path.join(folder, "stderr.txt"), "rb") as f:
        return f.read().decode("utf-8")  # raises on anything but UTF-8


def gaps(times):
    return [b - a for a, b in zip(times, times[1:])]


# ---- 1. an unattended station offscreen, started as its unit would -------------------------
unit = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                    "quorvel@.service")
state = os.path.join(work, "state")
runtime = os.path.join(work, "runtime")
station = os.path.join(state, "quorvel", "st07")
archive = os.path.join(station, "archive")
runs = os.path.join(work, "runs")
os.makedirs(runs)
env_file = os.path.join(work, "st07.env")
with open(env_file, "w") as f:
    f.write(f"""# station st07
QUORVEL_START=inspect
QUORVEL_REARM=0.3
QUORVEL_DEVICE=AIO000
QUORVEL_UPPER_V=5
QUORVEL_LOWER_V="-5"
QUORVEL_PRE_TRIGGER=30
QUORVEL_ALARM=on
QUORVEL_ALARM_BIT=2
QUORVEL_ALARM_EDGE=falling
QUORVEL_ARCHIVE={archive}
QUORVEL_ON_LIMIT_OVER=echo "$QUORVEL_UPPER_V $QUORVEL_LOWER_V $QUORVEL_PRE_TRIGGER" >"{runs}/$QUORVEL_COUNT"
""")
settings, folder = unit_environment(unit, env_file, {"i": "st07", "t": runtime, "S": state})
if folder != station or settings.get("QT_QPA_PLATFORM") != "offscreen":
    fail(f"the unit's working folder {folder} or platform {settings.get('QT_QPA_PLATFORM')}")
# What the manager makes before the start: the state and runtime folders.
os.makedirs(settings["XDG_RUNTIME_DIR"], mode=0o700)
manager = Manager("@quorvel-service-test-%d" % os.getpid())
process = start(station, manager, settings, clean=True)
pictures = lambda: [f for f in os.listdir(archive) if f.endswith(".png")] if os.path.isdir(archive) else []
if not wait_until(40, lambda: len(pictures()) >= 3 and len(os.listdir(runs)) >= 3):
    process.kill()
    fail(f"no three limit-overs with pictures and commands in 40 s: {pictures()} {os.listdir(runs)}")
if process.poll() is not None:
    fail("the program ended by itself")
messages = manager.all()
err = stop(process, manager, station)
manager.close()

if not messages or messages[0][1] != "READY=1":
    fail(f"READY=1 is not the first message: {messages[:3]}")
if len([m for _, m in messages if m == "READY=1"]) != 1:
    fail("READY=1 more than once")
watchdogs = [t for t, m in messages if m == "WATCHDOG=1"]
if len(watchdogs) < 10:
    fail(f"only {len(watchdogs)} WATCHDOG=1")
spacing = sorted(gaps(watchdogs))[len(watchdogs) // 2]
# WATCHDOG_USEC=200000: twice in each period, every 100 ms.
if not 0.06 <= spacing <= 0.2:
    fail(f"WATCHDOG=1 every {spacing:.3f} s (median), not every 0.1 s")
csvs = sorted(f for f in os.listdir(archive) if f.startswith("quorvel-") and f.endswith(".csv"))
pngs = pictures()
with open(os.path.join(archive, "index.csv"), encoding="utf-8") as f:
    index = [line.rstrip("\r\n").split(",") for line in f][1:]
if not (len(csvs) == len(pngs) == len(index)):
    fail(f"{len(csvs)} copies, {len(pngs)} pictures, {len(index)} index lines")
for row in index:
    if float(row[5]) != 5.0 or float(row[6]) != -5.0 or row[7] != "30":
        fail(f"armed with other limits or share than the station's: {row}")
for name in os.listdir(runs):
    with open(os.path.join(runs, name)) as f:
        if f.read().split() != ["5.000", "-5.000", "30"]:
            fail(f"run {name} had other figures")
for f in pngs:
    with open(os.path.join(archive, f), "rb") as png:
        if png.read(8) != b"\x89PNG\r\n\x1a\n":
            fail(f"{f} is no PNG")
with open(os.path.join(station, "Quorvel.csv"), "rb") as a, open(os.path.join(archive, csvs[-1]), "rb") as b:
    if a.read() != b.read():
        fail("Quorvel.csv is not the last capture after the orderly end")
lines = err.splitlines()
if lines.count("検査を開始します") < 3 or "デバイス\"AIO000\"の初期化処理が正常終了しました。" not in lines:
    fail("the log's lines are not on standard error:\n" + err[:2000])
if lines.count("リミットオーバーが発生しました") < len(csvs):
    fail("a limit-over's line is missing on standard error")
# Falling edge on bit 2: idle level 1, the limit-over drives it to 0.
if "alarm bit 2: level 0" not in lines or "alarm bit 0: level 1" in lines:
    fail("the alarm did not use bit 2 with the falling edge")
print(f"offscreen station: READY first, {len(watchdogs)} WATCHDOG every {spacing:.3f} s, "
      f"{len(csvs)} limit-overs with pictures, index lines and command runs at 5/-5 V 30 %; STOPPING at SIGTERM")

# ---- 2. the board not there at boot ----------------------------------------------------------
late = os.path.join(work, "late")
manager = Manager(os.path.join(work, "notify"))
process = start(late, manager, {"QUORVEL_START": "inspect", "QUORVEL_REARM": "0.2",
                                "QUORVEL_DEVICE": "AIO009"})
tries = lambda: open(os.path.join(late, "stderr.txt"), encoding="utf-8").read().count('関数"AioInit"でエラーが発生しました。')
if not wait_until(10, lambda: tries() >= 3):
    process.kill()
    fail(f"the start was tried {tries()} times in 10 s, not again after each wait")
err = stop(process, manager, late)
manager.close()
ready = len(manager.seen("READY=1"))
if ready != 1:
    fail(f"READY=1 {ready} times while the start was retried")
if "エラーコード:10001" not in err.splitlines():
    fail("the error block's lines are not on standard error:\n" + err[:1000])
print(f"board not there: the start tried {tries()} times, READY once")

# ---- 3. a stalled window thread ---------------------------------------------------------------
read_end, write_end = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                         "-nolisten", "tcp"], pass_fds=(write_end,),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(write_end)
number = os.read(read_end, 32).decode().strip()
os.close(read_end)
try:
    hung = os.path.join(work, "hung")
    manager = Manager("@quorvel-service-stall-%d" % os.getpid())
    process = start(hung, manager, {"QUORVEL_START": "freerun"}, display=":" + number)
    # A busy machine (end-to-end tests side by side on two cores) may take a while to start it.
    if not wait_until(60, lambda: len(manager.seen("WATCHDOG=1")) >= 10 or process.poll() is not None):
        fail("no watchdog on the display")
    if process.poll() is not None:
        err = open(os.path.join(hung, "stderr.txt"), encoding="utf-8", errors="replace").read()
        fail(f"the program on the display ended (status {process.returncode}):\n" + err[-2000:])
    if len(manager.seen("WATCHDOG=1")) < 10:
        fail("no watchdog on the display")
    # The display server stops: the window thread's next flush waits for it, the other threads
    # do not.
    xvfb.send_signal(signal.SIGSTOP)
    stopped = time.monotonic()
    time.sleep(6)
    alive = process.poll() is None
    during = [t for t in manager.seen("WATCHDOG=1") if t >= stopped]
    xvfb.send_signal(signal.SIGCONT)
    resumed = time.monotonic()
    if not alive:
        fail("the program ended while its display was stopped")
    silent = max(gaps([stopped] + during + [resumed]))
    if silent < 2.5:
        fail(f"WATCHDOG=1 went on while the window thread stalled (longest silence {silent:.2f} s)")
    if not wait_until(10, lambda: len([t for t in manager.seen("WATCHDOG=1") if t > resumed]) >= 5):
        fail("WATCHDOG=1 did not come back with the display")
    stop(process, manager, hung)
    manager.close()
    print(f"stalled window thread: {silent:.1f} s without WATCHDOG while the display was stopped, back after")
finally:
    xvfb.send_signal(signal.SIGCONT)
    xvfb.kill()
    xvfb.wait()
