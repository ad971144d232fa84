#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian and its unit with systemd-analyze, checks its
# control fields and files (the guide and its pictures, the
# desktop entry's names among them), unpacks it into a scratch
# folder and starts the installed program: on the offscreen platform (it must stay up, then it is
# stopped), and, where Xvfb and xdotool exist, on a virtual display driven to its exit button.
set -euo pipefail
cpack=$1
config=$2
commands=$3
source=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
app_pid=
# shellcheck source=../../scripts/lib/virtual_display.sh
. "$(dirname "$0")/../../scripts/lib/virtual_display.sh"
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  stop_virtual_display
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$config" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no .deb built"
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6gui6 libqt6core6 fonts-ipafont-gothic; do
  [[ ", $depends," == *", $needed"[,\ ]* ]] || fail "Depends lacks $needed: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = quorvel ] || fail "package name"

# What Debian's own checker says: no error, no warning, no missing hardening. Only notes of
# information may remain.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh test)"
lintian -I --pedantic "$deb" >"$scratch/lintian.log" 2>&1 || true
if grep -E '^[EW]: |hardening-' "$scratch/lintian.log"; then fail "lintian: $(cat "$scratch/lintian.log")"; fi
[[ "$depends" == *"libc6 (>= "* ]] || fail "Depends has no versioned libc from dpkg-shlibdeps: $depends"
[[ "$(dpkg-deb -f "$deb" Maintainer)" == *@*.* ]] || fail "maintainer's mail: $(dpkg-deb -f "$deb" Maintainer)"
echo "lintian: $(grep -c . "$scratch/lintian.log" || true) lines, none an error or a warning"
# The one hardening lintian cannot see in this program (its override says why), checked here:
# the program's own sources are compiled with it.
fortified=$(python3 -c '
import json, sys
units = [u for u in json.load(open(sys.argv[1])) if "/app/" in u["file"] or "/engine/" in u["file"]]
print(sum("-D_FORTIFY_SOURCE=2" in u.get("command", " ".join(u.get("arguments", []))) for u in units), len(units))
' "$commands")
read -r with all <<<"$fortified"
if [ "$all" -eq 0 ] || [ "$with" -ne "$all" ]; then
  fail "$with of $all of the program's sources compiled with -D_FORTIFY_SOURCE=2 (a Debug build is no build to package)"
fi

root=$scratch/root
dpkg-deb -x "$deb" "$root"
# The manual page names every setting the program reads (but the probe build's and the
# benchmarks' own, QUORVEL_PROBE_* and QUORVEL_BENCH_*, which are for measuring, not for users).
page=$(zcat "$root/usr/share/man/man1/quorvel.1.gz")
for setting in $(grep -rhoE '"QUORVEL_[A-Z_0-9]+"' "$source"/app "$source"/engine "$source"/device \
                   "$source"/net "$source"/platform | tr -d '"' | sort -u |
                   grep -v -e '^QUORVEL_PROBE' -e '^QUORVEL_BENCH_'); do
  grep -q "$setting" <<<"$page" || fail "the manual page does not name $setting"
done
zcat "$root/usr/share/doc/quorvel/changelog.gz" | head -n 1 |
  grep -qx "quorvel ($(dpkg-deb -f "$deb" Version)) unstable; urgency=medium" || fail "changelog's version"
# The unit, as the service manager reads it (the program at the place it was unpacked to).
unit=$root/lib/systemd/system/quorvel@.service
[ -f "$unit" ] || fail "no quorvel@.service"
[ -f "$root/usr/lib/sysusers.d/quorvel.conf" ] || fail "no sysusers.d entry for the stations' user"
units=$scratch/units
mkdir "$units"
sed "s|^ExecStart=/usr/bin/quorvel|ExecStart=$root/usr/bin/quorvel|" "$unit" >"$units/quorvel@.service"
verify=$(MANPATH=$root/usr/share/man systemd-analyze verify "$units/quorvel@st07.service" 2>&1) ||
  fail "systemd-analyze verify: $verify"
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
for key in Type=notify Restart=on-failure User=quorvel EnvironmentFile=/etc/quorvel/%i.env \
           StateDirectory=quorvel/%i WatchdogSec=; do
  grep -q "^$key" "$unit" || fail "the unit lacks $key"
done
echo "unit: systemd-analyze verify is silent; manual page names every setting"
for f in usr/bin/quorvel usr/share/applications/quorvel.desktop \
         usr/share/icons/hicolor/32x32/apps/quorvel.png \
         usr/share/icons/hicolor/128x128/apps/quorvel.png usr/share/doc/quorvel/copyright \
         usr/share/man/man1/quorvel.1.gz usr/share/doc/quorvel/changelog.gz \
         usr/share/doc/quorvel/examples/st07.env; do
  [ -f "$root/$f" ] || fail "missing $f"
done
[ -x "$root/usr/bin/quorvel" ] || fail "program not executable"
grep -qx 'License: MIT' "$root/usr/share/doc/quorvel/copyright" || fail "copyright: MIT"
grep -qx 'License: GPL-3.0-or-later' "$root/usr/share/doc/quorvel/copyright" || fail "copyright: GPL"
# The guide, with every picture and file it names beside it, as the package lists them.
listing=$(dpkg-deb -c "$deb")
grep -q ' ./usr/share/doc/quorvel/guide.md$' <<<"$listing" || fail "dpkg -c lists no guide"
guide=$root/usr/share/doc/quorvel/guide.md
[ -f "$guide" ] || fail "missing usr/share/doc/quorvel/guide.md"
named=$(grep -o 'images/[A-Za-z0-9._-]*' "$guide" | sort -u)
[ -n "$named" ] || fail "the guide names no pictures"
for f in $named; do
  [ -f "$root/usr/share/doc/quorvel/$f" ] || fail "the guide names $f, which the package lacks"
done
echo "guide: $(wc -l <<<"$named") pictures and files beside it"
# The menu shows the name the guide tells the operator to look for, in every language.
desktop=$root/usr/share/applications/quorvel.desktop
grep -qx 'Name=Quorvel' "$desktop" || fail "desktop Name"
! grep -q '^Name\[' "$desktop" || fail "a translated Name hides Quorvel: $(grep '^Name\[' "$desktop")"
grep -qx 'GenericName\[ja\]=DC電圧の異常検出（高速版）' "$desktop" || fail "desktop GenericName[ja]"
grep -q '"Quorvel" in the desktop' "$guide" || fail "the guide no longer names the menu entry"
grep -qx 'Exec=quorvel' "$root/usr/share/applications/quorvel.desktop" || fail "desktop Exec"
grep -qx 'Icon=quorvel' "$root/usr/share/applications/quorvel.desktop" || fail "desktop Icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/quorvel.desktop" || fail "desktop entry"
fi
# A PNG of the right size: the signature, then IHDR width and height.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $3 * 256 + $4 "x" $7 * 256 + $8}'; }
[ "$(head -c 8 "$root/usr/share/icons/hicolor/32x32/apps/quorvel.png" | od -An -tx1 | tr -d ' ')" = \
  89504e470d0a1a0a ] || fail "icon is not a PNG"
[ "$(png_size "$root/usr/share/icons/hicolor/32x32/apps/quorvel.png")" = 32x32 ] || fail "icon size"
[ "$(png_size "$root/usr/share/icons/hicolor/128x128/apps/quorvel.png")" = 128x128 ] ||
  fail "large icon size"

# The installed program on the offscreen platform, in a folder of its own (it writes its capture
# file to the current folder). It must still run 2 s after its start.
run=$scratch/run
mkdir -p "$run" "$scratch/xdg"
chmod 700 "$scratch/xdg"
export XDG_RUNTIME_DIR=$scratch/xdg
(cd "$run" && QT_QPA_PLATFORM=offscreen exec "$root/usr/bin/quorvel") >"$scratch/offscreen.log" 2>&1 &
app_pid=$!
start_ms=$(date +%s%3N)
while [ $(($(date +%s%3N) - start_ms)) -lt 2000 ]; do
  kill -0 "$app_pid" 2>/dev/null || { cat "$scratch/offscreen.log"; fail "the program ended early"; }
  sleep 0.1
done
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
echo "offscreen: the installed program ran for 2 s and was stopped"

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "no Xvfb/xdotool: the exit-button run is left out"
  exit 0
fi
start_virtual_display
launch_program "$scratch/xvfb.log" bash -c 'cd "$1" && exec "$2"' _ "$run" "$root/usr/bin/quorvel" ||
  fail "the installed program's window did not appear"
app_pid=$PROGRAM_PID
window=$PROGRAM_WINDOW
xdotool windowfocus --sync "$window" 2>/dev/null || true
# Initialize (the focus starts there), then six tab stops on to the exit button.
xdotool key --window "$window" space
xdotool key --window "$window" Tab Tab Tab Tab Tab Tab space
for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$app_pid" 2>/dev/null; then fail "the installed program did not end on its exit button"; fi
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || { cat "$scratch/xvfb.log"; fail "exit status $status"; }
echo "xvfb: the installed program ended through its exit button"
