#!/usr/bin/env bash
# What a blind operator hears: the real program with the Orca screen reader beside it, driven by
# keys alone on a virtual display. Orca runs with its speech output off and its debug log on, so
# that the log's "SPEECH OUTPUT" lines are what it would have said; orca_check.py drives the
# program and checks those lines.
#
#   orca_run.sh PROGRAM
#
# Everything runs on buses of its own: a private session bus (dbus-daemon) and the accessibility
# bus that at-spi-bus-launcher starts on it, both in a scratch folder; the caller's session bus,
# and any screen reader the caller runs, are never used.
set -euo pipefail
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1"
orca_pid=

# The Debian packages' Python, for which Orca and python3-pyatspi are installed.
python=/usr/bin/python3
launcher=/usr/libexec/at-spi-bus-launcher
for need in "$python" "$launcher" "$(command -v dbus-daemon || echo dbus-daemon)" \
    "$(command -v xdotool || echo xdotool)"; do
  [ -x "$need" ] || { echo "missing $need (scripts/install-deps.sh test installs it)"; exit 1; }
done
"$python" -c 'import importlib.util as u, sys; sys.exit(not (u.find_spec("orca") and u.find_spec("pyatspi")))' ||
  { echo "Orca is missing (scripts/install-deps.sh test installs it)"; exit 1; }

# Orca's words and the program's texts in one language, whatever the caller's.
unset LC_ALL LANGUAGE
export LANG=C.UTF-8
mkdir -m 700 "$work/orca-prefs"
export XDG_RUNTIME_DIR=$work/xdg
# Orca's own folders (settings, cache) in the scratch folder too.
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
start_private_buses
# Orca catches SIGTERM and then waits for the buses: it is ended outright, before them.
at_exit '[ -z "$orca_pid" ] || kill -KILL "$orca_pid" 2>/dev/null'
# Two inspections and a free run start; the fourth start of sampling fails, so that the log gets
# an error block. The default signal, its pulse 0.3 s wide instead of 30 ms: the free-run status
# is that of each tick's last point, and a 30 ms pulse can fall between the ticks' last points for
# several periods running, which the free-run wait then took for silence.
launch_program "$work/program.log" env -u QUORVEL_ARCHIVE -u QUORVEL_DRIVER \
  QUORVEL_SIGNAL="dc=2.5;noise=0.02,seed=1;pulse=9,period=3,width=0.3,start=1" \
  QUORVEL_FAULTS="AioStartAi=12345@4" \
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program"
xdotool windowfocus --sync "$PROGRAM_WINDOW" 2>/dev/null || true

# Orca itself, started through its library by orca_check.py (no check for other screen readers
# of this user, and none is replaced).
"$python" "$here/orca_check.py" --orca "$work/orca.log" "$work/orca-prefs" >"$work/orca.out" 2>&1 &
orca_pid=$!

status=0
if ! timeout 150 "$python" "$here/orca_check.py" "$PROGRAM_PID" "$work/orca.log"; then
  status=1
  echo "-- Orca's output:"; tail -n 20 "$work/orca.out"
  echo "-- the program's output:"; cat "$work/program.log"
fi
# Orca's whole debug log, where the caller asks for it.
if [ -n "${QUORVEL_ORCA_LOG:-}" ]; then cp "$work/orca.log" "$QUORVEL_ORCA_LOG"; fi
for _ in $(seq 100); do kill -0 "$PROGRAM_PID" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$PROGRAM_PID" 2>/dev/null; then
  echo "the program did not end after 終了"; status=1
fi
exit $status
