#!/usr/bin/env bash
# quorvel-line in the Debian package: the program and its systemd unit are in it, its run-time
# libraries are in Depends, the unit passes systemd's own check, and the unpacked program starts
# and says plainly what is missing.
set -euo pipefail
cpack=$1
config=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
"$cpack" --config "$config" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb | head -n 1)
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libsqlite3-0 libcpp-httplib0.11 libmosquitto1; do
  [[ ", $depends," == *", $needed"[,\ ]* ]] || fail "Depends lacks $needed: $depends"
done
root=$scratch/root
dpkg-deb -x "$deb" "$root"
[ -x "$root/usr/bin/quorvel-line" ] || fail "no usr/bin/quorvel-line"
[ -f "$root/usr/share/man/man1/quorvel-line.1.gz" ] || fail "no manual page"
unit=$root/lib/systemd/system/quorvel-line.service
[ -f "$unit" ] || fail "no lib/systemd/system/quorvel-line.service"
grep -qx 'ExecStart=/usr/bin/quorvel-line' "$unit" || fail "the unit starts something else"
if command -v systemd-analyze >/dev/null; then
  # The unit as installed, with its program where the unit names it.
  mkdir -p "$scratch/verify"
  sed "s|/usr/bin/quorvel-line|$root/usr/bin/quorvel-line|" "$unit" >"$scratch/verify/quorvel-line.service"
  systemd-analyze verify "$scratch/verify/quorvel-line.service" >"$scratch/verify.log" 2>&1 ||
    { cat "$scratch/verify.log"; fail "systemd-analyze verify"; }
fi
status=0
env -i HOME="$scratch" "$root/usr/bin/quorvel-line" >"$scratch/run.log" 2>&1 || status=$?
[ "$status" = 2 ] || fail "without QUORVEL_MQTT: exit $status, not 2: $(cat "$scratch/run.log")"
grep -q '^quorvel-line: QUORVEL_MQTT: not set' "$scratch/run.log" || fail "$(cat "$scratch/run.log")"
echo "package: quorvel-line, its unit and libraries; it starts and says what is missing"
