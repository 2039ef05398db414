#!/usr/bin/env bash
# Builds the program and runs the main job: a silent job of KorvaneCrypt,
# owned by korvane-job, which prints every status the program reports.
#
#   scripts/run.sh                      demo: makes a sample folder under build/demo,
#                                       encrypts it, decrypts it and checks that
#                                       every file came back identical
#   scripts/run.sh PATH...              encrypts the files and folders given
#                                       (originals kept; password asked here)
#   scripts/run.sh --decrypt PATH...    decrypts the containers and folders given
#
# The registry store and the pipe folder are private ones under build/demo
# unless KORVANE_REGISTRY / KORVANE_PIPE_DIR are set.
set -euo pipefail
cd "$(dirname "$0")/.."
KORVANE_CONFIGS=normal scripts/setup.sh
cmake --build build/normal -j "$(nproc)" --target KorvaneCrypt korvane-job

BIN=$PWD/build/normal/bin
DEMO=$PWD/build/demo
mkdir -p "$DEMO"
export KORVANE_REGISTRY=${KORVANE_REGISTRY:-$DEMO/registry.db}
export KORVANE_PIPE_DIR=${KORVANE_PIPE_DIR:-$DEMO/pipes}

job() {  # korvane-job run with the given options; its exit code is returned
  local rc=0
  "$BIN/korvane-job" run --program "$BIN/KorvaneCrypt" "$@" || rc=$?
  return $rc
}

if (($#)); then
  operation=--encrypt
  if [ "$1" = --decrypt ]; then operation=--decrypt; shift; fi
  if [ "${1:-}" = --encrypt ]; then shift; fi
  if (($# == 0)); then
    echo "usage: scripts/run.sh [--decrypt] PATH..." >&2
    exit 2
  fi
  job "$operation" "$@"
  exit $?
fi

# ---- The demo
SAMPLE=$DEMO/sample
ORIGINALS=$DEMO/sample.originals
PASSWORD_FILE=$DEMO/password
DEMO_PASSWORD='Korvane.Demo.2024'

rm -rf "$SAMPLE" "$ORIGINALS"
mkdir -p "$SAMPLE/not-processed"
printf 'Korvane Crypt demo: a short text file.\n' >"$SAMPLE/notes.txt"
head -c 3000000 /dev/urandom >"$SAMPLE/photo.raw"
seq 1 200000 >"$SAMPLE/My-Numbers 2024.csv"
printf 'Files in sub-folders are not part of a folder job.\n' >"$SAMPLE/not-processed/inner.txt"
cp -a "$SAMPLE" "$ORIGINALS"

(umask 077 && printf '%s\n' "$DEMO_PASSWORD" >"$PASSWORD_FILE")
chmod 600 "$PASSWORD_FILE"

echo
echo "== Demo password: $DEMO_PASSWORD (a fixed demo password, not a secret;"
echo "   passed to korvane-job in $PASSWORD_FILE, mode 0600)"
echo
echo "== Encrypting $SAMPLE (originals deleted)"
if ! job --encrypt --delete-original --password-file "$PASSWORD_FILE" "$SAMPLE"; then
  echo "The encryption job did not succeed." >&2
  exit 1
fi
echo
echo "== The folder now holds:"
ls -l "$SAMPLE"
echo
echo "== Decrypting $SAMPLE"
if ! job --decrypt --password-file "$PASSWORD_FILE" "$SAMPLE"; then
  echo "The decryption job did not succeed." >&2
  exit 1
fi
echo
echo "== Comparing with the originals"
if diff -r "$ORIGINALS" "$SAMPLE"; then
  echo "Every file came back identical."
else
  echo "MISMATCH: the restored folder differs from the originals." >&2
  exit 1
fi
