#!/usr/bin/env bash
# Damaged files in the spool between good ones (a topic the broker refuses, JSON cut short, an
# empty file, random bytes, a folder, a FIFO): each is renamed *.bad with one log line naming
# it, and every good one arrives, in order, without waiting behind them.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/broker_lib.sh" "$1"
spool=$work/state/quorvel/mqtt/st1
mkdir -p "$spool"
python3 - "$spool" <<'PY'
import os, random, sys
spool = sys.argv[1]
random.seed(34)
bad = [b"quorvel/\xff/limit-over\n{}", b"quorvel/+/limit-over\n{}", b"a" * 70000 + b"\n{}",
       b'quorvel/st1/limit-over\n{"id":"st1-cut","values":[2.5', b"",
       bytes(random.getrandbits(8) for _ in range(5000)), "folder", "fifo"]
if os.environ.get("QUORVEL_WINE_PREFIX"):
    bad.remove("fifo")  # a folder on Windows holds no FIFO
n = 0
for i, b in enumerate(bad):
    n += 2
    with open(os.path.join(spool, f"{n:020d}.msg"), "wb") as f:
        f.write(b'quorvel/st1/limit-over\n{"id":"good-%d"}' % i)
    n += 2
    path = os.path.join(spool, f"{n:020d}.msg")
    if b == "folder":
        os.mkdir(path)
    elif b == "fifo":
        os.mkfifo(path)
    else:
        open(path, "wb").write(b)
PY
# Each named as the probe names its spool folder (the Windows program: by its own path).
python3 - "$spool" "$(spool_named st1)" >"$work/expected-bad" <<'PY'
import os, sys
separator = "\\" if sys.argv[2].startswith("C:") else "/"
for name in sorted(os.listdir(sys.argv[1])):
    if name.endswith(".msg") and int(name[:20]) % 4 == 0:
        print(sys.argv[2] + separator + name[:-4] + ".bad")
PY
new_broker
start_sub
start_probe probe
damaged=$(wc -l <"$work/expected-bad")
wait_for "$work/sub.out" '^quorvel/st1/limit-over ' "$damaged" 20
grep -o '"id":"good-[0-9]*"' "$work/sub.out" | tr '\n' ' ' >"$work/goods"
[ "$(cat "$work/goods")" = "$(for i in $(seq 0 $((damaged - 1))); do printf '"id":"good-%d" ' "$i"; done)" ] ||
  fail "good ones: $(cat "$work/goods")"
wait_for "$work/probe.out" '^log: ' "$damaged"
sed -n 's/^log: ブローカーへの送信に失敗しました：送信待ちのファイルが壊れています：\(.*\)：\*\.bad に移しました$/\1/p' \
  "$work/probe.out" >"$work/named-bad"
diff "$work/expected-bad" "$work/named-bad" || fail "not one line naming each damaged file"
[ "$(find "$spool" -name '*.bad' | wc -l)" -eq "$damaged" ] || fail "not $damaged files set aside"
quit_probe
[ "$(spooled)" -eq 0 ] || fail "$(spooled) left in the spool"
echo "broker: $damaged damaged spool files set aside, each named once; the $damaged good ones in order"
