#!/usr/bin/env bash
# Builds, for the Windows tree, the libraries Debian has no mingw build of,
# into build/sysroot-mingw (or the folder given):
#   minizip      from Debian's zlib source package (contrib/minizip), with
#                scripts/patches/minizip-*.patch applied (reasons inside them)
#   GoogleTest   and GoogleMock from /usr/src/googletest (libgtest-dev)
# Does nothing when the folder is complete for this script, its patches, the
# toolchain file and the installed GoogleTest; otherwise builds it anew. The
# source package comes through a private APT configuration under build/ (a
# deb-src line of the system's own mirror): nothing under /etc is changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
sysroot=${1:-$root/build/sysroot-mingw}
work=$sysroot.work
target=x86_64-w64-mingw32

key=$({
  cat scripts/mingw-sysroot.sh scripts/patches/minizip-*.patch cmake/mingw-w64.cmake
  dpkg-query -W -f='${Version}\n' libgtest-dev googletest 2>/dev/null || true
  "$target-gcc-posix" --version | head -1
} | sha256sum | cut -c1-16)
if [ "$(cat "$sysroot/.complete" 2>/dev/null)" = "$key" ]; then
  exit 0
fi
echo "mingw-sysroot: building $sysroot"
rm -rf "$sysroot" "$work"
mkdir -p "$sysroot/include/minizip" "$sysroot/lib/pkgconfig" "$work"

# --- minizip --------------------------------------------------------------
# The release's own source package: its suite and the system's Debian mirror.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mirror=$(sed -n 's/^URIs:[[:space:]]*\(\S*\/debian\)\/*$/\1/p' /etc/apt/sources.list.d/*.sources \
  2>/dev/null | head -1)
mirror=${mirror:-http://deb.debian.org/debian}
apt=$work/apt
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb-src [signed-by=$keyring] $mirror $suite main" >"$apt/sources.list"
apt_opts=(-q -o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
  -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
# Run as root, APT hands downloads to its own unprivileged user, which cannot
# enter build/; the index and the source are checked against the keyring all the same.
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)
apt-get "${apt_opts[@]}" update >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
(cd "$work" && apt-get "${apt_opts[@]}" source zlib >>"$work/apt.log" 2>&1) ||
  { cat "$work/apt.log"; exit 1; }
minizip=$(echo "$work"/zlib-*/contrib/minizip)
[ -f "$minizip/zip.c" ] || { echo "mingw-sysroot: no contrib/minizip in zlib's source" >&2; exit 1; }
for p in scripts/patches/minizip-*.patch; do
  patch -d "$minizip/../.." -p1 --quiet --no-backup-if-mismatch <"$p"
done

cc=$target-gcc-posix
objects=()
for src in ioapi zip unzip mztools iowin32; do
  "$cc" -O2 -c "$minizip/$src.c" -o "$work/$src.o"
  objects+=("$work/$src.o")
done
"$target-ar" rcs "$sysroot/lib/libminizip.a" "${objects[@]}"
cp "$minizip"/{crypt,ioapi,iowin32,mztools,unzip,zip}.h "$sysroot/include/minizip/"
version=$(basename "$(dirname "$(dirname "$minizip")")" | sed 's/^zlib-//; s/\.dfsg.*//')
cat >"$sysroot/lib/pkgconfig/minizip.pc" <<EOF
prefix=$sysroot
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: minizip
Description: minizip of zlib $version for $target (scripts/mingw-sysroot.sh)
Version: $version
Requires: zlib
Libs: -L\${libdir} -lminizip
Cflags: -I\${includedir} -I\${includedir}/minizip
EOF

# --- GoogleTest -------------------------------------------------------------
cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$sysroot" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >"$work/gtest.log" 2>&1 ||
  { cat "$work/gtest.log"; exit 1; }
cmake --build "$work/googletest" -j "$(nproc)" >>"$work/gtest.log" 2>&1 || { cat "$work/gtest.log"; exit 1; }
cmake --install "$work/googletest" >>"$work/gtest.log" 2>&1 || { cat "$work/gtest.log"; exit 1; }

rm -rf "$work"
echo "$key" >"$sysroot/.complete"
