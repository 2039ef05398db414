#!/usr/bin/env bash
# The desktop entries pass desktop-file-validate; the container MIME type is
# recognised by its magic and its name with xdg-mime, in a data folder of the
# test's own; a container opens with the decrypting entry.
set -euo pipefail
SOURCE=$1
BIN=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # description, expected, actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected '$2', got '$3'" >&2
    fail=1
  fi
}

for entry in korvane-crypt korvane-crypt-decrypt; do
  out=$(desktop-file-validate "$SOURCE/packaging/$entry.desktop" 2>&1) || true
  check "desktop-file-validate $entry.desktop" "" "$out"
done

# Only containers name an application entry of ours as their handler.
check "handled types" "MimeType=application/x-korvane-container;" \
  "$(cat "$SOURCE/packaging/korvane-crypt.desktop" "$SOURCE/packaging/korvane-crypt-decrypt.desktop" |
    grep '^MimeType=')"
# File-manager actions: encryption on files and folders, decryption on
# containers. Nemo reads "any" as every file and folder only when it stands
# alone in Extensions.
field() {  # file, key
  sed -n "s/^$2=//p" "$SOURCE/packaging/$1"
}
check "Nemo encrypts files and folders" "any;" "$(field korvane-crypt-encrypt.nemo_action Extensions)"
check "Nemo decrypts containers and folders" "application/x-korvane-container;inode/directory;" \
  "$(field korvane-crypt-decrypt.nemo_action Mimetypes)"
check "Dolphin encrypts files and folders" "all/allfiles;inode/directory;" \
  "$(field korvane-crypt-encrypt.servicemenu.desktop MimeType)"
check "Dolphin decrypts containers only" "application/x-korvane-container;" \
  "$(field korvane-crypt-decrypt.servicemenu.desktop MimeType)"
check "Dolphin's encrypt command" "KorvaneCrypt -ENC %f" "$(field korvane-crypt-encrypt.servicemenu.desktop Exec)"
check "Dolphin's decrypt command" "KorvaneCrypt -DEC %f" "$(field korvane-crypt-decrypt.servicemenu.desktop Exec)"

# A data folder of our own: the MIME database and the applications.
share=$work/share
mkdir -p "$share/mime/packages" "$share/applications" "$work/home" "$work/config"
cp "$SOURCE/packaging/korvane-crypt-mime.xml" "$share/mime/packages/korvane-crypt.xml"
# The base types (octet-stream, text/plain) as the system has them.
cp /usr/share/mime/packages/freedesktop.org.xml "$share/mime/packages/"
update-mime-database "$share/mime"
cp "$SOURCE/packaging/korvane-crypt.desktop" "$SOURCE/packaging/korvane-crypt-decrypt.desktop" \
  "$share/applications/"
update-desktop-database "$share/applications" 2>/dev/null
export XDG_DATA_HOME=$work/home XDG_DATA_DIRS=$share XDG_CONFIG_HOME=$work/config
export XDG_CONFIG_DIRS=$work/config XDG_CURRENT_DESKTOP=GNOME

# A real container, made by the program.
export KORVANE_PROGRAM_DIR=$work/program KORVANE_REGISTRY=$work/registry.db
export KORVANE_USER_REGISTRY=$work/user-registry.db KORVANE_PIPE_DIR=$work/pipes TMPDIR=$work
mkdir -p "$KORVANE_PROGRAM_DIR" "$KORVANE_PIPE_DIR"
cp -r "$BIN/KRVSETTINGS" "$KORVANE_PROGRAM_DIR/"
printf 'Desktop.Test.7\n' >"$work/password"
printf 'some text\n' >"$work/note.txt"
"$BIN/korvane-job" run --encrypt --quiet --password-file "$work/password" \
  --program "$BIN/KorvaneCrypt" "$work/note.txt" >/dev/null
cp "$work/note_txt.KRVN" "$work/no-extension"
printf 'only text here\n' >"$work/plain.txt"

type=application/x-korvane-container
check "container by name and magic" $type "$(xdg-mime query filetype "$work/note_txt.KRVN")"
check "container by magic alone" $type "$(xdg-mime query filetype "$work/no-extension")"
check "text file" text/plain "$(xdg-mime query filetype "$work/plain.txt")"
check "default application for containers" korvane-crypt-decrypt.desktop \
  "$(xdg-mime query default $type)"
exit $fail
