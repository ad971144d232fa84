#!/usr/bin/env python3
"""Reads mosquitto_sub -v output ("TOPIC PAYLOAD" lines) and checks the station's messages.

  check_messages.py SUB_OUT ids                 prints the limit-overs' ids, in arrival order
  check_messages.py SUB_OUT states              prints the states, in arrival order
  check_messages.py SUB_OUT captures DIR        checks each limit-over against DIR/ID.csv
"""
import json
import sys

def messages(path, kind):
    with open(path, encoding="utf-8") as f:
        for line in f:
            topic, _, payload = line.rstrip("\n").partition(" ")
            if topic == "quorvel/st1/" + kind:
                # Numbers kept as their text: the values must be exactly as the file prints them.
                yield json.loads(payload, parse_float=str, parse_int=str)

def main():
    path, what = sys.argv[1], sys.argv[2]
    if what == "ids":
        for m in messages(path, "limit-over"):
            print(m["id"])
    elif what == "states":
        for m in messages(path, "state"):
            print(m["state"], m["device"], m["driver"])
    elif what == "captures":
        folder = sys.argv[3]
        n = 0
        for m in messages(path, "limit-over"):
            with open(f"{folder}/{m['id']}.csv", "rb") as f:
                lines = f.read().decode("cp932").split("\r\n")
            header, values = lines[0], [v.strip() for v in lines[1:] if v != ""]
            assert header == "ポストトリガ開始位置：" + m["trigger_index"], (header, m["trigger_index"])
            assert m["values"] == values, (m["id"], m["values"][:5], values[:5])
            assert m["delivered"] == str(len(values)), m["delivered"]
            floats = [float(v) for v in values]
            assert abs(float(m["min_V"]) - min(floats)) < 0.0006, (m["min_V"], min(floats))
            assert abs(float(m["max_V"]) - max(floats)) < 0.0006, (m["max_V"], max(floats))
            assert m["station"] == "st1" and m["device"] == "AIO000" and m["driver"] == "simulated"
            assert m["upper_V"] == "10.000" and m["lower_V"] == "-10.000"
            assert m["pre_trigger_percent"] == "50"
            n += 1
        print(n)

main()
