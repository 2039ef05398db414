#!/usr/bin/env bash
# Builds and runs the whole test suite in the normal and in the sanitizer
# configuration. Exit code 0 only when both pass.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
status=0
for cfg in normal asan; do
  echo "=== build ($cfg)"
  cmake --build "build/$cfg" -j "$jobs"
done
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
for cfg in normal asan; do
  echo "=== tests ($cfg)"
  (cd "build/$cfg" && ctest -j "$jobs" --output-on-failure --timeout 600) || status=1
done
exit $status
