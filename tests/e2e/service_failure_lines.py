#!/usr/bin/env python3
"""Failure lines in service mode: the log goes to standard error line by line there, so a failure
line (the broker's, the archive's) reaches it once, not also by its own copy. The real program
offscreen with a notification socket, inspecting with a re-arm, its broker refusing every
connection and its archive's folder impossible to make; SIGTERM ends it in order."""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

program = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp(prefix="quorvel-service-failures-")
os.chmod(work, 0o700)


def fail(message):
    print("FAIL:", message, flush=True)
    sys.exit(1)


# The manager's end of the socket: nothing is read, its datagrams only need somewhere to go.
address = "@quorvel-service-failures-%d" % os.getpid()
manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
manager.bind("\0" + address[1:])
manager.setblocking(False)

# A file where the archive's folder would be: every archive fails.
blocker = os.path.join(work, "not-a-folder")
open(blocker, "w").close()
xdg = os.path.join(work, "xdg")
os.makedirs(xdg, mode=0o700)
env = {k: v for k, v in os.environ.items()
       if not k.startswith("QUORVEL_") and k not in ("DISPLAY", "WAYLAND_DISPLAY")}
env.update({"QT_QPA_PLATFORM": "offscreen", "XDG_RUNTIME_DIR": xdg, "LANG": "C.UTF-8",
            "NOTIFY_SOCKET": address, "XDG_STATE_HOME": os.path.join(work, "state"),
            "QUORVEL_START": "inspect", "QUORVEL_REARM": "0.3", "QUORVEL_UPPER_V": "5",
            "QUORVEL_LOWER_V": "-5", "QUORVEL_ARCHIVE": os.path.join(blocker, "archive"),
            "QUORVEL_MQTT": "mqtt://127.0.0.1:1", "QUORVEL_STATION": "st1"})
errors = os.path.join(work, "stderr.txt")
with open(errors, "wb") as err:
    process = subprocess.Popen([program], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=err)


def lines():
    with open(errors, "rb") as f:
        return f.read().decode("utf-8").splitlines()


archive_failed = "アーカイブの保存に失敗しました："
refused = "ブローカーへの送信に失敗しました：接続できません：mqtt://127.0.0.1:1：接続を拒否されました"
end = time.monotonic() + 40
while time.monotonic() < end and lines().count("リミットオーバーが発生しました") < 3:
    if process.poll() is not None:
        fail("the program ended by itself:\n" + "\n".join(lines()))
    time.sleep(0.05)
process.send_signal(signal.SIGTERM)
try:
    status = process.wait(30)
except subprocess.TimeoutExpired:
    process.kill()
    fail("the program did not end within 30 s of SIGTERM")
manager.close()
if status != 0:
    fail(f"exit status {status} after SIGTERM")
out = lines()
limit_overs = out.count("リミットオーバーが発生しました")
failures = [l for l in out if l.startswith(archive_failed)]
if limit_overs < 3:
    fail(f"{limit_overs} limit-overs on standard error in 40 s:\n" + "\n".join(out[:40]))
if len(failures) != limit_overs:
    fail(f"{len(failures)} archive failure lines for {limit_overs} limit-overs:\n" + "\n".join(out[:60]))
if out.count(refused) != 1:
    fail(f"the broker's refusal {out.count(refused)} times on standard error, not once:\n"
         + "\n".join(out[:60]))
print(f"service mode: {limit_overs} limit-overs, each archive failure once on standard error, "
      "the broker's refusal once")
