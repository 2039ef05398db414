#!/usr/bin/env bash
# Renders every window and state into docs/screenshots (English texts), with
# no display needed. Builds the renderer first.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
cmake --build "$build" --target korvane-screenshots >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bin/korvane-screenshots" docs/screenshots 0 2>/dev/null
