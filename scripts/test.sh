#!/usr/bin/env bash
# Builds every configuration and runs the suite in those that have tests:
#   normal   RelWithDebInfo                     the whole suite
#   asan     Debug, address + undefined sanitizers  the whole suite
#   tsan     thread sanitizer                   the suite minus tests/tsan-skip.txt
#   release  Release (-O3), programs only       build only
#   clang    clang, programs + fuzz targets     the fuzz targets, a few seconds each
# Warnings are errors in all of them. Each step's time is printed. Exit code
# 0 only when every build and every test run passes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
status=0
configs=(normal asan tsan release clang)
if [ "${KORVANE_SKIP_SANITIZE:-0}" = 1 ]; then configs=(normal); fi

timed() {  # label, command...
  local label=$1; shift
  local start=$SECONDS rc=0
  "$@" || rc=$?
  echo "=== $label: $((SECONDS - start)) s$( ((rc)) && echo ", FAILED")"
  return $rc
}

for cfg in "${configs[@]}"; do
  echo "=== build ($cfg)"
  timed "build ($cfg)" cmake --build "build/$cfg" -j "$jobs" || exit 1
done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan-suppressions.txt"
export QT_QPA_PLATFORM=offscreen
# The tests TSan cannot run, one regular expression a line (reasons beside them).
tsan_skip=$(grep -v '^\s*\(#\|$\)' tests/tsan-skip.txt | sed 's/\s*#.*//' | paste -sd'|')
for cfg in "${configs[@]}"; do
  args=()
  case $cfg in
    release) continue ;;
    tsan) [ -n "$tsan_skip" ] && args=(-E "$tsan_skip") ;;
  esac
  echo "=== tests ($cfg)"
  timed "tests ($cfg)" bash -c 'cd "build/$0" && shift && ctest "$@"' "$cfg" \
    -j "$jobs" --output-on-failure --timeout 600 "${args[@]}" || status=1
done
exit $status
