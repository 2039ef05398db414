#!/usr/bin/env bash
# Renders docs/screenshots/terminal-progress.png: korvane-job encrypting a
# large file in a real terminal (tmux), captured while the live progress line
# runs, then the finished job. No display needed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
cmake --build "$build" --target KorvaneCrypt korvane-job korvane-terminal-picture >/dev/null
BIN=$PWD/$build/bin
work=$(mktemp -d)
session=korvane-picture-$$
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT

mkdir -p "$work/pipes" "$work/Documents"
head -c 150000000 /dev/urandom >"$work/Documents/holiday-video.mp4"
printf 'Picture.Demo.1\n' >"$work/password"
cat >"$work/run.sh" <<SCRIPT
export KORVANE_REGISTRY=$work/registry.db KORVANE_PIPE_DIR=$work/pipes PS1='\$ '
cd $work
echo '\$ korvane-job run --encrypt --password-file password Documents/holiday-video.mp4'
$BIN/korvane-job run --encrypt --password-file password Documents/holiday-video.mp4
echo DONE >$work/done
sleep 600
SCRIPT
tmux new-session -d -s "$session" -x 96 -y 10 "bash --norc $work/run.sh"

# While it runs: wait for a line with a rate and a time left.
for _ in $(seq 1 600); do
  tmux capture-pane -p -t "$session" >"$work/running.txt"
  if grep -q 'MiB/s .* left' "$work/running.txt" && grep -qE '^ *[3-9][0-9]%' "$work/running.txt"; then
    break
  fi
  sleep 0.1
done
for _ in $(seq 1 600); do
  [ -f "$work/done" ] && break
  sleep 0.2
done
tmux capture-pane -p -t "$session" >"$work/done.txt"

QT_QPA_PLATFORM=offscreen "$BIN/korvane-terminal-picture" "$work/running.txt" \
  docs/screenshots/terminal-progress.png "korvane-job: the live line while the item runs"
QT_QPA_PLATFORM=offscreen "$BIN/korvane-terminal-picture" "$work/done.txt" \
  docs/screenshots/terminal-done.png "korvane-job: the finished job"
echo docs/screenshots/terminal-progress.png
echo docs/screenshots/terminal-done.png
