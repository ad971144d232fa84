#!/usr/bin/env bash
# The real program read through the accessibility bus (AT-SPI) on a virtual display, as a screen
# reader reads it (atspi_check.py says what is checked), and the alarm line the limit-over leaves
# on standard error, under each locale given (default: LANG
# unset, C.UTF-8 and ja_JP.UTF-8).
#
#   accessibility_run.sh PROGRAM [LOCALE...]     ("-" for LANG unset)
#
# Everything runs on buses of its own: a private session bus (dbus-daemon) and the accessibility
# bus that at-spi-bus-launcher starts on it, both in a scratch folder; the caller's session bus
# is never used.
set -euo pipefail
# shellcheck source=../../scripts/lib/e2e_preamble.sh
. "$(dirname "$0")/../../scripts/lib/e2e_preamble.sh" "$1"; shift
[ $# -gt 0 ] || set -- - C.UTF-8 ja_JP.UTF-8

# The Debian packages' Python: python3-pyatspi is installed for it, whatever python3 the PATH
# finds first.
python=/usr/bin/python3
launcher=/usr/libexec/at-spi-bus-launcher
for need in "$python" "$launcher" "$(command -v dbus-daemon || echo dbus-daemon)"; do
  [ -x "$need" ] || { echo "missing $need (scripts/install-deps.sh test installs it)"; exit 1; }
done
"$python" -c 'import pyatspi' || { echo "python3-pyatspi is missing"; exit 1; }

# A locale the machine has not generated is made here, in the scratch folder.
mkdir -p "$work/locale"
# Prints env's arguments for the locale: what to unset, then what to set.
locale_env() {
  case $1 in
    -) echo "-u LANG -u LC_ALL -u LANGUAGE";;
    *)
      if ! locale -a 2>/dev/null | grep -qix "$(echo "$1" | sed 's/UTF-8/utf8/')"; then
        localedef -i "${1%%.*}" -f UTF-8 "$work/locale/$1" >/dev/null 2>&1 || true
      fi
      echo "-u LC_ALL -u LANGUAGE LANG=$1 LOCPATH=$work/locale";;
  esac
}

export XDG_RUNTIME_DIR=$work/xdg
start_private_buses

status=0
for loc in "$@"; do
  echo "== locale ${loc/#-/LANG unset}"
  # shellcheck disable=SC2046  # the variables' words are the point
  launch_program "$work/program.log" env -u QUORVEL_SIGNAL -u QUORVEL_FAULTS -u QUORVEL_ARCHIVE \
    -u QUORVEL_DRIVER $(locale_env "$loc") QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program"
  # shellcheck disable=SC2046
  if ! env $(locale_env "$loc") timeout 120 "$python" "$here/atspi_check.py" "$PROGRAM_PID"; then
    status=1
    echo "-- the program's output:"; cat "$work/program.log"
  fi
  for _ in $(seq 100); do kill -0 "$PROGRAM_PID" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$PROGRAM_PID" 2>/dev/null; then
    echo "the program did not end after 終了"; status=1
    kill "$PROGRAM_PID" 2>/dev/null || true
  fi
  PROGRAM_PID=
  # The limit-over drove the alarm (on, bit 0, rising by default): the simulated board says so on
  # standard error, as the sigrok board does.
  grep -qx "alarm bit 0: level 1" "$work/program.log" ||
    { echo "no 'alarm bit 0: level 1' line on the program's standard error"; status=1; }
done
exit $status
