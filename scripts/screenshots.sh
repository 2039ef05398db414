#!/usr/bin/env bash
# Renders every window and state into docs/screenshots (English texts; the
# message boxes under docs/screenshots/messages), the same windows on a screen
# scaled to 200% into docs/screenshots/2x (the pictures' large drawings, as a
# high-resolution screen shows them), and the contact sheet of the home page
# and the main window in every language (docs/screenshots/contact-sheet.png),
# with no display needed. Builds the renderer first.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
cmake --build "$build" --target korvane-screenshots >/dev/null
export QT_QPA_PLATFORM=offscreen
"$build/bin/korvane-screenshots" docs/screenshots 0 2>/dev/null
rm -rf docs/screenshots/2x
QT_SCALE_FACTOR=2 "$build/bin/korvane-screenshots" docs/screenshots/2x 0 2>/dev/null
rm -rf docs/screenshots/2x/messages  # the boxes are Qt's own, as sharp at any scale
"$build/bin/korvane-screenshots" --contact-sheet docs/screenshots/contact-sheet.png 2>/dev/null
