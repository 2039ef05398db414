#!/usr/bin/env bash
# Containers cross between the builds: one made by the first tool is restored
# by the second, and one made by the second by the first, byte for byte.
#   interop_check.sh MAKER_A MAKER_B
# Each is a container_tool; one ending in ".exe" runs under Wine (its paths
# given as Windows paths). The fixtures are made here, now: random bytes of
# a few sizes around the cipher's block and the copy buffer, under names that
# need UTF-16 beyond ASCII.
# Exit 77 (skipped) when a tool is missing, so a tree can run this before the
# other tree is built.
set -euo pipefail

tool_a=$1
tool_b=$2
for tool in "$tool_a" "$tool_b"; do
  if [ ! -x "$tool" ] && [ ! -f "$tool" ]; then
    echo "skipped: $tool is not built" >&2
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-interop.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Each run gets its own program folder and registry (Linux) and the build's
# own Wine prefix (Windows), never the machine's.
export KORVANE_PROGRAM_DIR=$work/program KORVANE_REGISTRY=$work/registry.db \
  KORVANE_USER_REGISTRY=$work/user-registry.db TMPDIR=$work/tmp
mkdir -p "$KORVANE_PROGRAM_DIR" "$TMPDIR"

run() {  # tool, command, paths..., password
  local tool=$1 command=$2; shift 2
  local args=() path
  if [[ $tool == *.exe ]]; then
    while (($# > 1)); do args+=("$(winepath -w "$1")"); shift; done
    args+=("$1")
    wine "$tool" "$command" "${args[@]}"
  else
    "$tool" "$command" "$@"
  fi
}

# One crossing: `maker` encrypts, `reader` decrypts; the restored file must
# equal the fixture.
cross() {  # maker, reader, fixture
  local maker=$1 reader=$2 fixture=$3 name
  name=$(basename "$fixture")
  local out=$work/out.$RANDOM$RANDOM
  mkdir -p "$out"
  run "$maker" encrypt "$fixture" "$out/container.KRVN" "pässwörd 1"
  mkdir "$out/restored"
  run "$reader" decrypt "$out/container.KRVN" "$out/restored" "pässwörd 1"
  if ! cmp -s "$fixture" "$out/restored/$name"; then
    echo "FAILED: $(basename "$maker") -> $(basename "$reader"): $name differs" >&2
    return 1
  fi
  echo "ok: $(basename "$maker") -> $(basename "$reader"): $name ($(stat -c %s "$fixture") bytes)"
}

mkdir "$work/fixtures"
sizes=(1 15 16 17 65536 1048579)
names=("plain.txt" "Ünïcödé name.doc" "名前 €.bin" "no extension" "a.b.c" "last.one")
for i in "${!sizes[@]}"; do
  head -c "${sizes[$i]}" /dev/urandom >"$work/fixtures/${names[$i]}"
done
status=0
for fixture in "$work/fixtures"/*; do
  cross "$tool_a" "$tool_b" "$fixture" || status=1
  cross "$tool_b" "$tool_a" "$fixture" || status=1
done
exit $status
