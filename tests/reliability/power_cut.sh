#!/usr/bin/env bash
# A power cut, as near as a loop device allows: a small ext4 file system on a loop device takes a
# capture over an earlier one and an archived capture (reliability_tests --gtest_filter=
# PowerCutWriter.*); the instant the writer returns, the backing file is copied: that copy holds
# what had reached the device, as a cut at that moment would leave the disk. The copy is then
# mounted (its journal replayed) and checked: every file the program flushed must be whole; a file
# written beside them without a flush shows what such a cut loses. Needs root and a loop device.
#
#   tests/reliability/power_cut.sh build/tests/reliability/reliability_tests
set -euo pipefail
tests=$(realpath "$1")
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root"; exit 0; }
[ -e /dev/loop-control ] || { echo "SKIP: no loop devices"; exit 0; }
for tool in losetup mkfs.ext4 e2fsck mount umount; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool here"; exit 0; }
done
work=$(mktemp -d)
loop= mounted= snap=
cleanup() {
  cd /
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null || true
  [ -n "$loop" ] && losetup -d "$loop" 2>/dev/null || true
  [ -n "$snap" ] && losetup -d "$snap" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 64M "$work/disk.img"
mkfs.ext4 -q -F "$work/disk.img"
loop=$(losetup -f --show "$work/disk.img") || { echo "SKIP: cannot attach a loop device"; exit 0; }
mkdir "$work/mnt" "$work/after"
mount "$loop" "$work/mnt"; mounted=$work/mnt
# The earlier capture, on the disk for good before the run.
printf 'earlier\r\n' > "$work/mnt/Quorvel.csv"; sync
QUORVEL_POWER_CUT_DIR="$work/mnt" "$tests" --gtest_filter='PowerCutWriter.*' > "$work/writer.log"
cp --sparse=always "$work/disk.img" "$work/cut.img"  # the cut: what the device holds now
umount "$work/mnt"; mounted=
e2fsck -p "$work/cut.img" >/dev/null 2>&1 || true
snap=$(losetup -f --show "$work/cut.img")
mount -o ro "$snap" "$work/after" 2>/dev/null || mount "$snap" "$work/after"; mounted=$work/after
cd "$work/after"
copy=$(sed -n 's/^copy //p' "$work/writer.log")
fail=0
check() {  # name, expected lines (0: just not empty)
  local name=$1 lines=$2 got
  if [ ! -s "$name" ]; then echo "LOST: $name missing or empty after the cut"; fail=1; return; fi
  got=$(wc -l < "$name")
  if [ "$lines" -gt 0 ] && [ "$got" -ne "$lines" ]; then
    echo "CUT: $name has $got lines, not $lines"; fail=1; return
  fi
  echo "whole: $name ($(stat -c %s "$name") bytes)"
}
check Quorvel.csv 1001
check "archive/$copy" 1001
check "archive/${copy%.csv}.png" 0
check archive/index.csv 2
if [ -s unflushed.csv ]; then
  echo "control: unflushed.csv reached the disk anyway ($(stat -c %s unflushed.csv) bytes)"
else
  echo "control: unflushed.csv, written without a flush, is $( [ -e unflushed.csv ] && echo empty || echo missing ) after the cut"
fi
leftover=$(find . -name '.quorvel-*.tmp' | wc -l)
[ "$leftover" -eq 0 ] || { echo "left: $leftover hidden siblings"; fail=1; }
exit "$fail"
