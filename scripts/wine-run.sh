#!/usr/bin/env bash
# Runs a program of the Windows tree under Wine, in the build's own prefix
# (build/wine unless KORVANE_WINEPREFIX says otherwise). The Windows tree's
# CMAKE_CROSSCOMPILING_EMULATOR: CTest runs the tests through it, and the
# build lists each test binary's tests through it.
set -euo pipefail
source "$(dirname "$0")/trees.sh"
korvane_wine_env "$(cd "$(dirname "$0")/.." && pwd)"
exec wine "$@"
