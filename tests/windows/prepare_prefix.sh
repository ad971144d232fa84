#!/usr/bin/env bash
# Makes the Wine prefix the Windows tests share (once; the first start of Wine takes a while).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_env.sh
. "$here/wine_env.sh"
wine_prefix "$1"
echo "Wine prefix ready: $1 ($("$WINE" --version 2>/dev/null || echo unknown version))"
