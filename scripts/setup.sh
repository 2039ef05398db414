#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (only what is missing) and
# configures the build trees scripts/test.sh uses (see README.md); with
# KORVANE_SKIP_SANITIZE=1 only build/normal. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  libssl-dev libminizip-dev zlib1g-dev libisal-dev nettle-dev libsqlite3-dev sqlite3
  qt6-base-dev libgl-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-noto-core fonts-wqy-microhei
  xvfb xauth unzip python3 openssl
  dpkg-dev desktop-file-utils xdg-utils shared-mime-info libglib2.0-bin bash-completion tmux
  lintian
  clang libclang-rt-dev
)

missing=()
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
configure build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_WERROR=ON
if [ "${KORVANE_SKIP_SANITIZE:-0}" != 1 ]; then
  configure build/asan -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON -DKORVANE_BUILD_BENCH=OFF \
    -DKORVANE_WERROR=ON
  configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TSAN=ON -DKORVANE_BUILD_BENCH=OFF \
    -DKORVANE_WERROR=ON
  # Users' and packagers' builds: only the programs, at -O3.
  configure build/release -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF -DKORVANE_WERROR=ON
  # The programs built by clang, with the fuzz targets (address + undefined
  # behaviour sanitizers, libFuzzer).
  CC=clang CXX=clang++ configure build/clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_SANITIZE=ON \
    -DKORVANE_FUZZ=ON -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF -DKORVANE_WERROR=ON
fi
