#!/usr/bin/env bash
# Bash completion of korvane-job: commands, each command's options, files.
set -euo pipefail
SOURCE=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ ! -r /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1091
source "$SOURCE/packaging/korvane-job.bash-completion"

complete_line() {  # words... ; prints the candidates, sorted, on one line
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _korvane_job korvane-job "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

fail=0
expect() {  # expected, words...
  local expected=$1; shift
  local got
  got=$(complete_line "$@")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: korvane-job ${*:2}: expected '$expected', got '$got'" >&2
    fail=1
  fi
}

expect "resume run " korvane-job r
expect "run " korvane-job ru
expect "--password-file --password-stdin --program " korvane-job run --p
expect "--quiet " korvane-job listen --q
expect "--help --no-status " korvane-job stop --
# The short forms of --quiet and --verbose.
expect "-q " korvane-job run -q
expect "-v " korvane-job run --encrypt -v
expect "-q " korvane-job listen -q
expect "-v " korvane-job listen -v
cd "$work"
mkdir docs
touch a.txt b.KRVN docs/c.txt
expect "a.txt b.KRVN docs " korvane-job run --encrypt ""
expect "b.KRVN docs " korvane-job run --decrypt ""
expect "a.txt b.KRVN docs " korvane-job run --password-file ""
# test and info take containers (or folders of them) and the password options.
expect "test " korvane-job te
expect "--help --json --password-file --password-stdin " korvane-job test --
expect "--password-file --password-stdin " korvane-job info --p
expect "b.KRVN docs " korvane-job test --json ""
expect "b.KRVN docs " korvane-job info ""
exit $fail
