#!/usr/bin/env bash
# Builds the program and runs the main job.
# Until the silent job runner lands, this shows what the built program folder
# already does: texts looked up in each language and the registry values the
# program reads, in a private registry under build/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
KORVANE_SKIP_SANITIZE=1 scripts/setup.sh
cmake --build build/normal -j "$(nproc)"

BIN=build/normal/bin
export KORVANE_REGISTRY=${KORVANE_REGISTRY:-$PWD/build/demo/registry.db}
mkdir -p "$(dirname "$KORVANE_REGISTRY")"
KEY='HKLM\SOFTWARE\Korvane Antivirus'

echo "== Language texts (KRVSETTINGS beside the program)"
"$BIN/korvane-text" IDS_PRODUCT_NAME IDS_STATIC_ENCRYPT IDS_PASSWORD_MISMATCH

echo
echo "== Registry values the program reads (store: $KORVANE_REGISTRY)"
"$BIN/korvane-reg" add "$KEY" /v DataEncVersion /t REG_SZ /d 1.0 /f >/dev/null
"$BIN/korvane-reg" add "$KEY" /v dwLoggingLevel /t REG_DWORD /d 0 /f >/dev/null
"$BIN/korvane-reg" query "$KEY"
