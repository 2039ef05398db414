#!/usr/bin/env bash
# Installs what the build needs on Debian 12 (only what is missing) and
# configures the normal and the sanitizer build trees. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libssl-dev libminizip-dev zlib1g-dev libisal-dev libsqlite3-dev sqlite3
  qt6-base-dev libgl-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-noto-core fonts-wqy-microhei
  xvfb xauth unzip python3 openssl
  dpkg-dev desktop-file-utils xdg-utils shared-mime-info libglib2.0-bin bash-completion tmux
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

configure() {  # dir, extra cmake arguments
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  fi
}
configure build/normal -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ "${KORVANE_SKIP_SANITIZE:-0}" != 1 ]; then
  configure build/asan -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON -DKORVANE_BUILD_BENCH=OFF
fi
