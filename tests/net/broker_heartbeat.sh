#!/usr/bin/env bash
# What lets a consumer tell a gap and a stale station: the state sent again every
# QUORVEL_MQTT_HEARTBEAT seconds while nothing changes (a fresh time and seq, the same since); a
# seq that only grows across the station's restarts, under one epoch, and a new epoch once the
# spool folder is gone; the will with seq null and the connection's time as its since.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/broker_lib.sh" "$1"
states() { python3 - "$work/sub.out" "$@" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    topic, _, payload = line.rstrip("\n").partition(" ")
    if topic == "quorvel/st1/" + sys.argv[2]:
        m = json.loads(payload)
        print(" ".join(str(m.get(k)) for k in sys.argv[3:]))
PY
}

new_broker
start_sub
start_probe first QUORVEL_MQTT_HEARTBEAT=1
send state armed
wait_for "$work/sub.out" '"state":"armed"' 4 10
states state state seq since time heartbeat_s epoch | grep '^armed' >"$work/beats"
python3 - "$work/beats" <<'PY' || fail "heartbeats: $(cat "$work/beats")"
import sys
rows = [l.split() for l in open(sys.argv[1])]
assert len({r[2] for r in rows}) == 1, "since changed"
assert all(int(a[1]) < int(b[1]) for a, b in zip(rows, rows[1:])), "seq does not grow"
assert all(a[3] < b[3] for a, b in zip(rows, rows[1:])), "time does not move on"
assert {r[4] for r in rows} == {"1"}, "heartbeat_s"
PY
epoch=$(tail -n 1 "$work/beats" | cut -d' ' -f6)
last=$(tail -n 1 "$work/beats" | cut -d' ' -f2)
send limit-over 10
wait_for "$work/sub.out" '^quorvel/st1/limit-over ' 1
kill_probe
wait_for "$work/sub.out" '"state":"offline"' 1
will=$(states state state seq since time epoch | grep '^offline' | tail -n 1)
read -r _ wseq wsince wtime wepoch <<<"$will"
[ "$wseq" = None ] || fail "the will has a seq: $will"
[ "$wsince" = "$wtime" ] || fail "the will's since is not its time: $will"
[ "$wepoch" = "$epoch" ] || fail "the will's epoch: $will"
lo=$(states limit-over seq epoch | tail -n 1)
[ "${lo#* }" = "$epoch" ] && [ "${lo%% *}" -gt "$last" ] || fail "limit-over numbered $lo after $last"

# Restarted: the same epoch, numbers after every one used before.
start_probe second
send state online
wait_for "$work/sub.out" '"state":"online"' 1
again=$(states state state seq epoch | grep '^online' | tail -n 1)
[ "$(echo "$again" | cut -d' ' -f3)" = "$epoch" ] || fail "another epoch after a restart: $again"
[ "$(echo "$again" | cut -d' ' -f2)" -gt "${lo%% *}" ] || fail "seq went back: $again after $lo"
quit_probe
# The spool folder gone: a new epoch.
rm -rf "$work/state/quorvel/mqtt/st1"
start_probe third
send state stopped
wait_for "$work/sub.out" '"state":"stopped"' 1
fresh=$(states state state epoch | grep '^stopped' | tail -n 1)
[ "${fresh#* }" != "$epoch" ] || fail "the same epoch for a new spool folder"
quit_probe
echo "broker: heartbeats, seq across restarts under one epoch, a new epoch for a new folder, the will"
