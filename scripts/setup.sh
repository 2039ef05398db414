#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (only what is missing) and
# configures the build trees scripts/test.sh uses (see README.md): every tree,
# only build/normal with KORVANE_SKIP_SANITIZE=1, or the trees named in
# KORVANE_CONFIGS (scripts/trees.sh). The Windows tree also gets the mingw
# cross compilers, Wine and the sysroot of the libraries Debian has no mingw
# build of (scripts/mingw-sysroot.sh, built only when missing). Each step's
# time is printed. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/trees.sh
chosen=$(korvane_trees) || exit 1
mapfile -t trees <<<"$chosen"
wants() { local t; for t in "${trees[@]}"; do [ "$t" = "$1" ] && return 0; done; return 1; }

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  libssl-dev libminizip-dev zlib1g-dev libisal-dev nettle-dev libsqlite3-dev sqlite3
  qt6-base-dev libgl-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-noto-core fonts-wqy-microhei
  xvfb xauth unzip python3 openssl
  qt6-translations-l10n dbus-daemon dbus-bin at-spi2-core python3-pyatspi
  dpkg-dev desktop-file-utils xdg-utils shared-mime-info libglib2.0-bin bash-completion tmux
  lintian
  clang libclang-rt-dev
)
if wants windows; then
  # The posix thread model's compilers (the win32 model has no std::thread),
  # zlib for mingw, Wine to run the programs; patch applies the sysroot's patches.
  PACKAGES+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
    libz-mingw-w64-dev wine64 wine patch)
fi

install_missing() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}
timed "packages" install_missing

# One compiler cache for every tree and checkout: large enough to hold them all.
ccache_size() {
  local current
  current=$(ccache --get-config max_size 2>/dev/null || echo 0)
  if [ "$(numfmt --from=iec "${current%B}" 2>/dev/null || echo 0)" -lt $((20 * 1024 ** 3)) ]; then
    ccache -M 20G >/dev/null
  fi
}
ccache_size

# Configures DIR when it has no build files yet, or when one of the -D
# options given differs from its cache (an older tree gets the new options).
configure() {  # dir, extra cmake arguments
  local dir=$1; shift
  local stale=0 arg
  [ -f "$dir/build.ninja" ] || stale=1
  for arg in "$@"; do
    case $arg in
      -D*=*)
        local name=${arg#-D}; name=${name%%=*}
        grep -q "^$name:[A-Z]*=${arg#*=}\$" "$dir/CMakeCache.txt" 2>/dev/null || stale=1 ;;
    esac
  done
  if ((stale)); then
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  fi
}

if wants normal; then
  configure build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR=ON
fi
if wants asan; then
  configure build/asan -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON -DKORVANE_BUILD_BENCH=OFF \
    -DKORVANE_WERROR=ON
fi
if wants tsan; then
  configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TSAN=ON -DKORVANE_BUILD_BENCH=OFF \
    -DKORVANE_WERROR=ON
fi
if wants release; then
  # Users' and packagers' builds: only the programs, at -O3.
  configure build/release -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF -DKORVANE_WERROR=ON
fi
if wants clang; then
  # The programs built by clang, with the fuzz targets (address + undefined
  # behaviour sanitizers, libFuzzer).
  CC=clang CXX=clang++ configure build/clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_SANITIZE=ON \
    -DKORVANE_FUZZ=ON -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF -DKORVANE_WERROR=ON
fi
if wants windows; then
  # 64-bit Windows programs from mingw-w64, run under Wine (cmake/mingw-w64.cmake).
  timed "sysroot (windows)" scripts/mingw-sysroot.sh
  configure build/windows -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BUILD_UI=OFF -DKORVANE_BUILD_BENCH=OFF \
    -DKORVANE_WERROR=ON
fi
