#!/usr/bin/env bash
# Runs a Windows program under Wine on its own virtual display, in a fresh working folder:
#   run_in_wine.sh PREFIX PROGRAM [ARG...]
# The program's exit status is the script's. A prefix or display that cannot be made is reported
# as an environmental failure (and fails too).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_env.sh
. "$here/wine_env.sh"
# shellcheck source=../../scripts/lib/virtual_display.sh
. "$here/../../scripts/lib/virtual_display.sh"
prefix=$1
shift
wine_prefix "$prefix"
# QUORVEL_WINE_JAPANESE=1: under the ANSI code page 932, as the program runs on its machines.
if [ "${QUORVEL_WINE_JAPANESE:-0}" = 1 ]; then wine_japanese; fi
work=$(mktemp -d)
trap 'stop_virtual_display; rm -rf "$work"' EXIT
start_virtual_display || { echo "Environment: no virtual display for Wine." >&2; exit 1; }
cd "$work"
"$WINE" "$@"
