#!/usr/bin/env bash
# Builds every configuration and runs the suite in those that have tests:
#   normal   RelWithDebInfo                     the whole suite
#   asan     Debug, address + undefined sanitizers  the whole suite
#   tsan     thread sanitizer                   the suite minus tests/tsan-skip.txt
#   release  Release (-O3), programs only       build only
#   clang    clang, programs + fuzz targets     the fuzz targets, a few seconds each
#   windows  mingw-w64 for 64-bit Windows       its suite, under Wine
# Warnings are errors in all of them. KORVANE_CONFIGS="windows normal" (any
# tree names) works on those trees only; KORVANE_SKIP_SANITIZE=1 on
# build/normal only. Each step's time is printed. Exit code 0 only when every
# build and every test run passes.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/trees.sh
chosen=$(korvane_trees) || exit 1
mapfile -t configs <<<"$chosen"
timed "setup" scripts/setup.sh

jobs=$(nproc)
status=0

# The Windows tree builds and tests under Wine. Wine's services must already
# run, started by a client whose output is thrown away, or CTest and ninja
# wait for them forever: a persistent wineserver and one warm-up command,
# stopped at the end. A warm server also starts each test in a fraction of
# the time. The prefix is made once and kept under build/.
wine_started=0
stop_wine() { if ((wine_started)); then wineserver -k 2>/dev/null || true; fi; }
trap stop_wine EXIT
for cfg in "${configs[@]}"; do
  [ "$cfg" = windows ] || continue
  korvane_wine_env "$PWD"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timed "wine prefix" bash -c 'wineboot --init >/dev/null 2>&1 && wineserver -w'
  fi
  wineserver -p 2>/dev/null || true  # one may still run from an earlier step
  wine_started=1
  timed "wine start" bash -c 'wine cmd /c exit >/dev/null 2>&1' || true
done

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
