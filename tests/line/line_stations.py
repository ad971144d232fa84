"""Stations published by a script, in the stations' own message format: states (retained, QoS 1)
with seq, epoch and heartbeat, limit-overs (QoS 1) with their values, and pictures. Used by the
page's browser test, its benchmark and the demonstration."""
import datetime
import math
import os
import random
import struct
import threading
import time
import zlib

import paho.mqtt.client as mqtt


def iso(t=None):
    t = time.time() if t is None else t
    return datetime.datetime.fromtimestamp(t).astimezone().isoformat(timespec="milliseconds")


def utc_stamp(t):
    d = datetime.datetime.fromtimestamp(t, datetime.timezone.utc)
    return d.strftime("%Y%m%dT%H%M%S.") + f"{d.microsecond // 1000:03d}Z"


def tiny_png(width=64, height=24, seed=0):
    """A small valid PNG: a grey picture with a red line, different per seed."""
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            on = abs(y - (height // 2 + int(6 * math.sin((x + seed) / 6)))) < 1
            row += bytes((220, 40, 40) if on else (240, 240, 240))
        rows.append(bytes(row))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


class Station:
    def __init__(self, name, heartbeat_s=60, upper=10.0, lower=-10.0):
        self.name = name
        self.epoch = "%016x" % random.getrandbits(64)
        self.seq = 0
        self.heartbeat_s = heartbeat_s
        self.upper, self.lower = upper, lower
        self.started = iso()
        self.count = 0
        self.state = "online"
        self.since = iso()
        self.problem = None

    def next_seq(self):
        self.seq += 1
        return self.seq

    def state_message(self, state=None, problem=None):
        if state is not None and state != self.state:
            self.state, self.since = state, iso()
        if problem is not None:
            self.problem = problem or None
        armed = self.state in ("armed", "tripped")
        return {"state": self.state, "time": iso(), "since": self.since, "device": "AIO000",
                "driver": "script", "seq": self.next_seq(), "epoch": self.epoch,
                "heartbeat_s": self.heartbeat_s, "started": self.started, "limit_overs": self.count,
                "upper_V": self.upper if armed else None, "lower_V": self.lower if armed else None,
                "pre_trigger_percent": 50 if armed else None, "rearm_s": 0.5, "spool_backlog": 0,
                "problem": self.problem}

    def limit_over_message(self, n=1000, crossed=None):
        self.count += 1
        t = time.time()
        crossed = crossed or random.choice(["upper", "lower", "upper"])
        phase = random.random() * 6.28
        values = []
        for i in range(n):
            v = 6.0 * math.sin(phase + i / 40.0) + random.uniform(-0.2, 0.2)
            if n // 2 <= i < n // 2 + 40:
                v = (self.upper + 0.5 + random.random()) if crossed != "lower" else (self.lower - 0.5 - random.random())
            if crossed == "both" and n // 2 + 60 <= i < n // 2 + 80:
                v = self.lower - 0.7
            values.append(f"{v:.3f}")
        nums = [float(v) for v in values]
        return values, {
            "id": f"{self.name}-{utc_stamp(t)}-{self.count}", "station": self.name, "count": self.count,
            "time": iso(t), "trigger_index": n // 2, "delivered": n,
            "min_V": f"{min(nums):.3f}", "max_V": f"{max(nums):.3f}",
            "upper_V": f"{self.upper:.3f}", "lower_V": f"{self.lower:.3f}", "pre_trigger_percent": 50,
            "device": "AIO000", "driver": "script", "capture": "/srv/line/Quorvel.csv",
            "archived": None, "seq": self.next_seq(), "epoch": self.epoch, "crossed": crossed}


def encode(message, values=None):
    """JSON with the number texts kept as they are (as the stations print them)."""
    import json
    parts = []
    for k, v in message.items():
        if k in ("min_V", "max_V", "upper_V", "lower_V") and isinstance(v, str):
            parts.append(json.dumps(k) + ":" + v)
        else:
            parts.append(json.dumps(k, ensure_ascii=False) + ":" + json.dumps(v, ensure_ascii=False))
    if values is not None:
        parts.append('"values":[' + ",".join(values) + "]")
    return ("{" + ",".join(parts) + "}").encode("utf-8")


class Line:
    """One broker connection publishing for many scripted stations."""

    def __init__(self, port, user=None, password=None, topic="quorvel", host="127.0.0.1"):
        self.topic = topic
        self.client = mqtt.Client(client_id=f"script-line-{os.getpid()}-{random.getrandbits(32):08x}",
                                  clean_session=True)
        if user:
            self.client.username_pw_set(user, password)
        self.client.max_inflight_messages_set(1000)
        self.client.max_queued_messages_set(0)
        self.connected = threading.Event()
        self.client.on_connect = lambda c, u, f, rc: rc == 0 and self.connected.set()
        self.client.connect(host, port, keepalive=30)
        self.client.loop_start()
        if not self.connected.wait(10):
            raise RuntimeError("the script's stations could not connect to the broker")
        self.lock = threading.Lock()

    def publish_state(self, station, state=None, problem=None, wait=False):
        m = station.state_message(state, problem)
        with self.lock:
            info = self.client.publish(f"{self.topic}/{station.name}/state", encode(m), qos=1, retain=True)
        if wait:
            info.wait_for_publish(10)
        return m

    def publish_limit_over(self, station, n=1000, crossed=None, picture=True, wait=False):
        values, m = station.limit_over_message(n, crossed)
        with self.lock:
            info = self.client.publish(f"{self.topic}/{station.name}/limit-over", encode(m, values), qos=1)
            if picture:
                self.client.publish(f"{self.topic}/{station.name}/picture/{m['id']}",
                                    tiny_png(seed=station.count), qos=1)
        if wait:
            info.wait_for_publish(10)
        return m, values

    def skip(self, station, n):
        """Numbers lost on the way: the next message shows a gap of n."""
        station.seq += n

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()
