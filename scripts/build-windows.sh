#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64 (static runtime) and its tests, runs the tests
# and the two end-to-end runs under Wine on a virtual display, and leaves
# quorvel-windows-x64.zip: quorvel.exe, the operator's guide (Markdown, with its pictures), a
# note on running it on Windows, and the licence texts.
#
#   QUORVEL_WINDOWS_BUILD_DIR  build folder (default build-windows; the Wine prefix lives in it)
#   QUORVEL_WINDOWS_LIBS_DIR   where OpenSSL and libmosquitto are built once and kept (default
#                              build-windows-libs; delete it to build them again)
#   QUORVEL_WINDOWS_TESTS=0    build and pack only
#   QUORVEL_LINUX_PROGRAM      the Linux program whose capture the end-to-end runs must match
#                              (default build/app/quorvel when it exists)
#   QUORVEL_LINUX_BUILD_DIR    the Linux build whose tests the Wine run is counted against
#                              (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run windows
build=${QUORVEL_WINDOWS_BUILD_DIR:-build-windows}
jobs=${QUORVEL_JOBS:-$(nproc)}
# The broker client's libraries (OpenSSL, libmosquitto), built once from Debian's sources.
libs=${QUORVEL_WINDOWS_LIBS_DIR:-build-windows-libs}
if [ ! -f "$libs/.ready" ]; then
  started=$SECONDS
  QUORVEL_JOBS=$jobs scripts/lib/windows-mqtt-libs.sh "$libs"
  echo "OpenSSL and libmosquitto built for Windows in $((SECONDS - started)) s: $(cat "$libs/versions.txt" | tr '\n' ' ')"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=ON -DQUORVEL_WITH_MQTT=ON \
  -DQUORVEL_WINDOWS_MQTT_PREFIX="$(cd "$libs" && pwd)/prefix"
cmake --build "$build" -j"$jobs"

# Nothing but the system's own libraries beside the program.
imports=$(x86_64-w64-mingw32-objdump -p "$build/app/quorvel.exe" | sed -n 's/^\s*DLL Name: //p' | sort -f)
for dll in $imports; do
  case "${dll^^}" in
    KERNEL32.DLL|USER32.DLL|GDI32.DLL|COMCTL32.DLL|MSVCRT.DLL|ADVAPI32.DLL|OLE32.DLL|WINDOWSCODECS.DLL) ;;
    WS2_32.DLL|CRYPT32.DLL) ;;  # the broker's connection and the system's certificate store
    *) echo "quorvel.exe needs $dll, which Windows does not have." >&2; exit 1 ;;
  esac
done

# Its resources: the icon (RT_ICON 3 and RT_GROUP_ICON 14), the version (16), the manifest (24).
resources=$(x86_64-w64-mingw32-objdump -p "$build/app/quorvel.exe" |
  sed -n '/The .rsrc Resource Directory section/,$p' | sed -n 's/^0[0-9a-f]*   Entry: ID: 0x0*\([0-9a-f]*\),.*/\1/p')
for type in 3 e 10 18; do
  grep -qx "$type" <<<"$resources" || { echo "quorvel.exe lacks resource type 0x$type." >&2; exit 1; }
done

if [ "${QUORVEL_WINDOWS_TESTS:-1}" != 0 ]; then
  # Each test program's report (Wine sees the build machine's / as Z:), then the counts.
  results=$(cd "$build" && pwd)/gtest-results
  rm -rf "$results"
  mkdir -p "$results"
  GTEST_OUTPUT="json:Z:$results/" ctest --test-dir "$build" --output-on-failure -j"$jobs"
  scripts/lib/wine_test_share.py . "$results" "${QUORVEL_LINUX_BUILD_DIR:-build}"
  linux=${QUORVEL_LINUX_PROGRAM:-}
  [ -z "$linux" ] && [ -x build/app/quorvel ] && linux=build/app/quorvel
  if [ -n "$linux" ] && [ ! -x "$linux" ]; then
    echo "No Linux program at $linux (build it first): the captures are not compared with its own."
    linux=
  fi
  for mode in builtin caio; do
    tests/windows/e2e_wine.sh "$build/wineprefix" "$build" "$mode" ${linux:+"$linux"}
  done
fi

stage=$build/quorvel-windows-x64
rm -rf "$stage" quorvel-windows-x64.zip
mkdir -p "$stage/images"
cp "$build/app/quorvel.exe" "$stage/"
x86_64-w64-mingw32-strip "$stage/quorvel.exe"
cp docs/guide.md "$stage/guide.md"
cp docs/images/*.png "$stage/images/"
# Every file the guide links to (pictures, the example capture), where the guide looks for it.
grep -o '\](images/[^)]*)\|`images/[^`]*`' docs/guide.md | sed 's/^](//; s/)$//; s/`//g' | sort -u |
  while read -r linked; do
    [ -f "docs/$linked" ] || { echo "the guide links docs/$linked, which does not exist" >&2; exit 1; }
    cp "docs/$linked" "$stage/$linked"
  done
cat >"$stage/WINDOWS.md" <<'NOTE'
# Quorvel on Windows

`quorvel.exe` is the whole program: it needs no other file and no installation (64-bit Windows 7
or later). Copy it into a folder of its own and start it from there: the capture file
`Quorvel.csv` is written to the folder the program was started in. The guide (`guide.md`) has
a section "On Windows" with the commands in the form a command prompt takes them.

## With the board

Install the board maker's driver (it provides `CAIO.DLL`) and start the program: when
`CAIO.DLL` loads, the program runs on it, also when started by a double click. The program
loads it the way Windows finds libraries (the program's folder first, then the system folders
and PATH) and looks up its 18 functions by name. If one of the functions cannot be found, the
first initialize shows the usual error block in the log, naming what is missing.

Without `CAIO.DLL` the program runs on its built-in simulated board, and its title says so:
"DC電圧の異常検出（高速版） - 模擬ボード". `QUORVEL_DRIVER` still chooses, from a command prompt
in the program's folder:

    set QUORVEL_DRIVER=caio
    quorvel.exe

With `QUORVEL_DRIVER=caio` and no library, the first initialize reports it, for example
"ドライバ CAIO.DLL を読み込めません(システムエラー 126)".

## Settings

`set NAME=value` takes everything after the `=` as the value, quotes included: write
`set QUORVEL_SIGNAL=dc=1;noise=0.2`, not `set QUORVEL_SIGNAL="dc=1"` (that value begins with a
quote and is refused). `set NAME=` removes a setting. QUORVEL_SIGNAL and QUORVEL_FAULTS work on
the simulated board as the guide describes; `QUORVEL_ARCHIVE=DIR` keeps every capture in DIR
(Japanese folder names included), `QUORVEL_ARCHIVE_KEEP=N` bounds how many.

While a capture is written, a sibling `~Quorvel.csv.<pid>.<n>.tmp` stands beside `Quorvel.csv`
and replaces it at the end; a sibling left by a program that was ended meanwhile can be deleted.

F1 asks for the help file `quorvel.HLP` beside the program; none comes with it, so F1 shows
"Failed to launch help.".

## The line's broker

`set QUORVEL_MQTT=mqtt://broker:1883` (or `mqtts://` with TLS) makes the program report its
state and its limit-overs to an MQTT broker, as the guide's section on the broker describes. The
station's name is the computer's name unless `QUORVEL_STATION` gives one. Messages the broker
has not taken yet wait in `%LOCALAPPDATA%\Quorvel\mqtt\<station>`, across restarts. With
`mqtts://` the broker's certificate is checked against the certificate authorities Windows
trusts (its certificate store), or against the one `QUORVEL_MQTT_CA` names.
NOTE
# What a user opens first: what this is, how to start it, where the guide is.
{
  title="Quorvel $(sed -n 's/^project(Quorvel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt) for Windows (64-bit)"
  echo "$title"
  echo "${title//?/=}"
  echo
  echo "Quorvel watches a DC voltage on channel 0 of an analog input board (the board maker's"
  echo "CAIO.DLL, or its own simulated board), draws it between an upper and a lower limit and, in"
  echo "inspection mode, writes the block around each limit-over to the capture file Quorvel.csv."
  echo
  echo "To start it, double-click quorvel.exe. The operator's guide is guide.md in this folder (its"
  echo "pictures are in images\\); its section \"On Windows\" and the notes below are about this system."
  echo
  cat "$stage/WINDOWS.md"
} >"$stage/README.txt"
{
  cat LICENSE
  echo
  echo "======================================================================================="
  echo "quorvel.exe is built with MinGW-w64 and carries its runtime (the GCC runtime libraries,"
  echo "libstdc++ and winpthreads), under the GCC Runtime Library Exception and the licences"
  echo "below: their copyright notices as Debian ships them, then the full text of the GNU"
  echo "General Public License version 3 they refer to."
  for doc in gcc-mingw-w64-base mingw-w64-common; do
    echo
    echo "---------------------------------------------------------------------------------------"
    echo "$doc"
    echo "---------------------------------------------------------------------------------------"
    cat "/usr/share/doc/$doc/copyright"
  done
  echo
  echo "---------------------------------------------------------------------------------------"
  echo "GNU General Public License, version 3"
  echo "---------------------------------------------------------------------------------------"
  cat /usr/share/common-licenses/GPL-3
  echo
  echo "======================================================================================="
  echo "quorvel.exe carries OpenSSL and libmosquitto (the broker's client), built from Debian's"
  echo "source packages ($(tr '\n' ' ' <"$libs/versions.txt")), under the licences below."
  for licence in "$libs"/licences/*.txt; do
    echo
    echo "---------------------------------------------------------------------------------------"
    basename "$licence" .txt
    echo "---------------------------------------------------------------------------------------"
    cat "$licence"
  done
} >"$stage/LICENSE.txt"
# Text files with CR LF, as Windows' own editors expect.
# (The example capture keeps its bytes: it is a capture file, CP932 with CR LF already.)
for text in "$stage/guide.md" "$stage/WINDOWS.md" "$stage/README.txt" "$stage/LICENSE.txt"; do
  sed -i 's/\r$//; s/$/\r/' "$text"
done
(cd "$build" && zip -qr -X "$OLDPWD/quorvel-windows-x64.zip" quorvel-windows-x64)
echo "quorvel-windows-x64.zip: $(unzip -l quorvel-windows-x64.zip | tail -n 1 | awk '{print $2}') files, $(stat -c %s quorvel-windows-x64.zip) bytes"
