#!/usr/bin/env bash
# Kills around limit-overs with the broker away: the writer of test_limit_over_kills.cpp captures
# limit-overs one after another and is killed (SIGKILL) at a random moment, RUNS times, in the
# same folders. After each kill every capture that reached the disk has its message in the
# broker's spool: the capture file's marker, and every archived copy's, is in exactly one spooled
# limit-over, and every spooled file is a whole message.
#
#   tests/reliability/limit_over_kills.sh build/tests/reliability/reliability_tests [RUNS]
set -euo pipefail
tests=$(realpath "$1")
runs=${2:-50}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check() {
  python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
spool = os.path.join(work, "state/quorvel/mqtt/k1")
def marker_of_csv(path):
    lines = open(path, "rb").read().decode("cp932").split("\r\n")
    return (float(lines[2]), float(lines[3]))
markers = {}
if os.path.isdir(spool):
    for name in sorted(os.listdir(spool)):
        if not name.endswith(".msg"):
            continue
        topic, _, payload = open(os.path.join(spool, name), "rb").read().partition(b"\n")
        if topic != b"quorvel/k1/limit-over":
            continue  # a picture
        m = json.loads(payload)
        key = (float(m["values"][1]), float(m["values"][2]))
        if key in markers:
            sys.exit(f"DUPLICATE: {key} in {markers[key]} and {name}")
        markers[key] = name
captures = []
if os.path.exists(os.path.join(work, "Quorvel.csv")):
    captures.append(("Quorvel.csv", marker_of_csv(os.path.join(work, "Quorvel.csv"))))
archive = os.path.join(work, "archive")
if os.path.isdir(archive):
    for name in os.listdir(archive):
        if name.startswith("quorvel-") and name.endswith(".csv"):
            captures.append((name, marker_of_csv(os.path.join(archive, name))))
lost = [f"{name} {key}" for name, key in captures if key not in markers]
if lost:
    sys.exit("LOST: no spooled message for " + ", ".join(lost))
print(len(markers), len(captures) - 1)
PY
}
killed=0
for i in $(seq "$runs"); do
  QUORVEL_KILL_DIR="$work" QUORVEL_KILL_RUN="$i" QT_QPA_PLATFORM=offscreen \
    "$tests" --gtest_filter=LimitOverKillWriter.* >"$work/run.log" 2>&1 &
  pid=$!
  # A moment past the start (about 0.15 s here), spread over several dozen limit-overs.
  sleep "0.$(( RANDOM % 500 + 150 ))"
  if kill -KILL "$pid" 2>/dev/null; then killed=$((killed + 1)); fi
  wait "$pid" 2>/dev/null || true
  figures=$(check) || { echo "after kill $i: $figures"; tail -n 20 "$work/run.log"; exit 1; }
  # The writer's spool bound is far above what these runs spool: a drop would lose messages.
  if grep -q "送信待ちが上限に達しました" "$work/run.log"; then echo "after kill $i: the spool reached its bound"; tail -n 20 "$work/run.log"; exit 1; fi
done
echo "runs $runs, killed $killed; spooled limit-overs $(echo "$figures" | cut -d' ' -f1)," \
     "archived copies $(echo "$figures" | cut -d' ' -f2), each with its message"
