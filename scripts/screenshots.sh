#!/usr/bin/env bash
# Renders every window and state into docs/screenshots (English texts; the
# message boxes under docs/screenshots/messages) and the contact sheet of the
# home page and the main window in every language
# (docs/screenshots/contact-sheet.png), with no display needed. Builds the
# renderer first.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
cmake --build "$build" --target korvane-screenshots >/dev/null
export QT_QPA_PLATFORM=offscreen
"$build/bin/korvane-screenshots" docs/screenshots 0 2>/dev/null
"$build/bin/korvane-screenshots" --contact-sheet docs/screenshots/contact-sheet.png 2>/dev/null
