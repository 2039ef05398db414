#!/usr/bin/env bash
# run_target.sh BINARY CORPUS SECONDS ARTIFACTS
# Replays the committed corpus, then fuzzes for SECONDS; new inputs go to a
# scratch folder (the committed corpus is never written), a failing input to
# ARTIFACTS.
set -euo pipefail
binary=$1 corpus=$2 seconds=$3 artifacts=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"
exec_status=0
"$binary" -max_total_time="$seconds" -seed=1 -timeout=60 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/$(basename "$binary")-" -print_final_stats=1 \
  "$work" "$corpus" || exec_status=$?
exit $exec_status
