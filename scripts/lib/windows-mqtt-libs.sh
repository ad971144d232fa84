#!/usr/bin/env bash
# Builds OpenSSL and libmosquitto for the Windows program, static, from Debian's own source
# packages (apt-get source: apt checks the files' checksums against the signed Sources lists),
# once, into a cache folder that later runs reuse:
#   scripts/lib/windows-mqtt-libs.sh CACHE
# CACHE/prefix then holds include/ and lib/ (libssl.a libcrypto.a libmosquitto_static.a) and
# CACHE/licences the two licence texts. Where apt has no deb-src entry, one is added for the
# same mirror, suites and components as the system's own deb entries (as root; in CI's root too).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
cache=$(mkdir -p "$1" && cd "$1" && pwd)
prefix=$cache/prefix
[ -f "$cache/.ready" ] && exit 0
jobs=${QUORVEL_JOBS:-$(nproc)}
cross=x86_64-w64-mingw32

if ! apt-get source --print-uris openssl >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "windows-mqtt-libs.sh: apt has no source entries (deb-src); as root this script adds" >&2
    echo "one for the system's own mirror, or add it yourself and run apt-get update." >&2
    exit 1
  fi
  # Each "Types: deb" stanza of the system's deb822 lists, and each "deb" line of its one-line
  # lists, again as a source entry.
  added=/etc/apt/sources.list.d/quorvel-deb-src
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] && [ "$list" != "$added.sources" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types:[^\n]*deb([ \t]|\n|$)/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$list"
  done >"$added.sources"
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] && [ "$list" != "$added.list" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list"
  done >"$added.list"
  [ -s "$added.sources" ] || rm -f "$added.sources"
  [ -s "$added.list" ] || rm -f "$added.list"
  if [ ! -f "$added.sources" ] && [ ! -f "$added.list" ]; then
    echo "windows-mqtt-libs.sh: no apt source list to take the mirror from" >&2
    exit 1
  fi
  apt-get update -qq
fi

work=$cache/src
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix" "$cache/licences"
cd "$work"
# Unprivileged download (apt's sandbox user cannot write root's folders otherwise).
chmod 755 "$work"
apt-get source -qq openssl mosquitto >apt-source.log 2>&1 || { cat apt-source.log >&2; exit 1; }

openssl_dir=$(find . -maxdepth 1 -type d -name 'openssl-*' | head -n 1)
(
  cd "$openssl_dir"
  ./Configure mingw64 --cross-compile-prefix=$cross- no-shared no-tests \
    --prefix="$prefix" --libdir=lib >configure.log 2>&1 || { cat configure.log >&2; exit 1; }
  make -s -j"$jobs" build_libs >build.log 2>&1 || { tail -n 50 build.log >&2; exit 1; }
  make -s install_dev >install.log 2>&1 || { tail -n 50 install.log >&2; exit 1; }
  cp LICENSE.txt "$cache/licences/OpenSSL-LICENSE.txt"
)

mosquitto_dir=$(find . -maxdepth 1 -type d -name 'mosquitto-*' | head -n 1)
cmake -S "$mosquitto_dir" -B mosquitto-build -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_INCLUDE_DIR="$prefix/include" \
  -DOPENSSL_CRYPTO_LIBRARY="$prefix/lib/libcrypto.a" -DOPENSSL_SSL_LIBRARY="$prefix/lib/libssl.a" \
  -DLIB_EAY="$prefix/lib/libcrypto.a" -DSSL_EAY="$prefix/lib/libssl.a" -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_PLUGINS=OFF \
  -DDOCUMENTATION=OFF -DWITH_STATIC_LIBRARIES=ON -DWITH_PIC=ON -DWITH_TLS=ON -DWITH_CJSON=OFF \
  -DWITH_THREADING=ON -DWITH_SRV=OFF -DWITH_LIB_CPP=OFF >mosquitto-configure.log 2>&1 ||
  { cat mosquitto-configure.log >&2; exit 1; }
cmake --build mosquitto-build -j"$jobs" --target libmosquitto_static >mosquitto-build.log 2>&1 ||
  { tail -n 50 mosquitto-build.log >&2; exit 1; }
mkdir -p "$prefix/include" "$prefix/lib"
cp "$mosquitto_dir"/include/mosquitto.h "$mosquitto_dir"/include/mqtt_protocol.h "$prefix/include/"
cp "$(find mosquitto-build -name 'libmosquitto_static.a' | head -n 1)" "$prefix/lib/"
cp "$mosquitto_dir/LICENSE.txt" "$cache/licences/mosquitto-LICENSE.txt"
for f in epl-v20 edl-v10; do
  [ -f "$mosquitto_dir/$f" ] && cp "$mosquitto_dir/$f" "$cache/licences/mosquitto-$f.txt"
done
# What was built, for the note and for a later look.
{
  echo "openssl: ${openssl_dir#./}"
  echo "mosquitto: ${mosquitto_dir#./}"
} >"$cache/versions.txt"
rm -rf "$work"
touch "$cache/.ready"
