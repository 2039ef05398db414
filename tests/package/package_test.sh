#!/usr/bin/env bash
# The Debian package: its file list, its control data and paperwork, lintian
# (no error, no warning), the desktop's default applications before and after
# installing into a clean unpacked root (only containers change), and a job
# run from the unpacked package (a clean root under a temporary folder) by an
# unprivileged user, who gets a log of their own and whose keep-original
# choice persists in their own settings store.
set -euo pipefail
BUILD=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fail=0
check() {  # description, expected, actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected '$2', got '$3'" >&2
    fail=1
  fi
}
has() {  # description, pattern, text
  if ! grep -qE -- "$2" <<<"$3"; then
    echo "FAIL: $1: no line matches '$2'" >&2
    fail=1
  fi
}

cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log" >&2
  exit 1
}
deb=$(ls "$work"/cpack/*.deb)

# ---- File list
list=$(dpkg-deb -c "$deb" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }')
P=./usr/lib/korvane-crypt
for f in KorvaneCrypt libkorvane-windows.so korvane-job korvane-reg korvane-text KRVSETTINGS/ProductSettings.ini \
  KRVSETTINGS/ENGLISH.INI KRVSETTINGS/HINDI.INI KRVSETTINGS/GERMAN.INI \
  KRVSETTINGS/CHINESE.INI KRVSETTINGS/SPANISH.INI KRVSETTINGS/FRENCH.INI; do
  has "program folder: $f" "^$P/$f\$" "$list"
done
for c in KorvaneCrypt korvane-job korvane-reg; do
  has "on the PATH: $c" "^./usr/bin/$c -> ../lib/korvane-crypt/$c\$" "$list"
  has "manual page of $c" "^./usr/share/man/man1/$c.1.gz\$" "$list"
done
for f in applications/korvane-crypt.desktop applications/korvane-crypt-decrypt.desktop \
  mime/packages/korvane-crypt.xml \
  icons/hicolor/256x256/apps/korvane-crypt.png \
  icons/hicolor/256x256/mimetypes/application-x-korvane-container.png \
  kio/servicemenus/korvane-crypt-encrypt.desktop kio/servicemenus/korvane-crypt-decrypt.desktop \
  nemo/actions/korvane-crypt-encrypt.nemo_action nemo/actions/korvane-crypt-decrypt.nemo_action \
  bash-completion/completions/korvane-job doc/korvane-crypt/copyright \
  doc/korvane-crypt/changelog.gz; do
  has "shared file $f" "^./usr/share/$f\$" "$list"
done
if grep -qE 'tests/|gtest|korvane-screenshots|_test' <<<"$list"; then
  echo "FAIL: test files in the package" >&2
  fail=1
fi

# ---- Control data
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libssl3 libsqlite3-0 zlib1g libminizip1 libqt6widgets6; do
  has "dependency $lib" "(^|, )$lib( |,|$)" "$depends"
done
check "package name" korvane-crypt "$(dpkg-deb -f "$deb" Package)"
description=$(dpkg-deb -f "$deb" Description)
if grep -q ';' <<<"$description"; then
  echo "FAIL: the description holds a ';': $description" >&2
  fail=1
fi
check "the changelog's version" "$(dpkg-deb -f "$deb" Version)" \
  "$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/korvane-crypt/changelog.gz | gzip -dc |
    sed -n '1s/^korvane-crypt (\([^)]*\)).*/\1/p')"
dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
  [ -x "$work/control/$script" ] || { echo "FAIL: no executable $script" >&2; fail=1; }
  sh -n "$work/control/$script" || fail=1
done

# ---- Installing leaves the desktop's defaults as they were
# A clean root that has what a desktop has before the package comes: the
# base MIME types and an application for folders, text, pictures and PDF
# documents (named to sort after ours, so an entry of ours for their types
# would come first). Nothing handles unknown files.
sys=$work/desktop
apps=$sys/usr/share/applications
mkdir -p "$sys/usr/share/mime/packages" "$apps" "$work/xdg/home" "$work/xdg/config"
cp /usr/share/mime/packages/freedesktop.org.xml "$sys/usr/share/mime/packages/"
stand_in() {  # desktop file id, types
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=true %%U\nMimeType=%s\n' "$1" "$2" \
    >"$apps/$1.desktop"
}
stand_in pcmanfm "inode/directory;"
stand_in org.example.Editor "text/plain;"
stand_in viewer "image/jpeg;image/png;application/pdf;"
refresh() {  # what the package's triggers do after an installation
  update-mime-database "$sys/usr/share/mime" >/dev/null 2>&1
  update-desktop-database "$apps" 2>/dev/null
}
types="inode/directory text/plain application/octet-stream image/jpeg image/png application/pdf
  application/zip application/x-korvane-container"
defaults() {  # the default application of each type, for a GNOME and a generic desktop
  local desktop t
  for desktop in GNOME X-Generic; do
    for t in $types; do
      printf '%s %s %s\n' $desktop "$t" "$(env -i PATH=/usr/bin:/bin HOME="$work/xdg/home" \
        XDG_DATA_HOME="$work/xdg/home" XDG_DATA_DIRS="$sys/usr/share" \
        XDG_CONFIG_HOME="$work/xdg/config" XDG_CONFIG_DIRS="$work/xdg/config" \
        XDG_CURRENT_DESKTOP=$desktop xdg-mime query default "$t" 2>/dev/null)"
    done
  done
}
refresh
before=$(defaults)
has "a folder's default before" "^GNOME inode/directory pcmanfm.desktop\$" "$before"
dpkg-deb -x "$deb" "$sys"
refresh
after=$(defaults)
expected=$(sed 's|^\(.* application/x-korvane-container\) $|\1 korvane-crypt-decrypt.desktop|' <<<"$before")
check "the defaults after installing" "$expected" "$after"
# Nothing but containers names one of our entries: no double-click on any
# other file or folder starts the program.
ours=$(grep -h 'korvane' "$apps/mimeinfo.cache" | cut -d= -f1 | sort -u | tr '\n' ' ')
check "types our entries handle" "application/x-korvane-container " "$ours"

# ---- Lintian: no error and no warning
if ! command -v lintian >/dev/null; then
  echo "FAIL: lintian is not installed (scripts/setup.sh installs it)" >&2
  fail=1
else
  lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1) || {
    echo "FAIL: lintian:" >&2
    echo "$lintian_out" >&2
    fail=1
  }
fi

# ---- postinst as dpkg runs it, from a caller whose environment names other
# stores: the machine store is set up all the same. It runs in a mount
# namespace of its own: the package's folder laid over /usr/lib, empty /var/lib
# and /var/log, so the machine itself is never touched.
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  pi=$work/postinst
  mkdir -p "$pi/upper" "$pi/work" "$pi/elsewhere"
  dpkg-deb -x "$deb" "$pi/root"
  out=$(KORVANE_REGISTRY="$pi/elsewhere/registry.db" KORVANE_USER_REGISTRY="$pi/elsewhere/user.db" \
    HOME="$pi/elsewhere" XDG_CONFIG_HOME="$pi/elsewhere" unshare -m sh -c '
      mount -t overlay overlay -o "lowerdir=$1/usr/lib:/usr/lib,upperdir=$2,workdir=$3" /usr/lib &&
        mount -t tmpfs tmpfs /var/lib && mount -t tmpfs tmpfs /var/log || exit 77
      sh "$4" configure || { echo "postinst failed"; exit 1; }
      env -i /usr/lib/korvane-crypt/korvane-reg query "HKLM\SOFTWARE\Korvane Antivirus" /v AppFolder
      stat -c "%a %U" /var/lib/korvane/registry.db
    ' sh "$pi/root" "$pi/upper" "$pi/work" "$work/control/postinst" 2>&1) && rc=0 || rc=$?
  if [ $rc = 77 ]; then
    echo "note: no overlay mount here; postinst not run" >&2
  else
    check "postinst with the caller's environment" 0 "$rc"
    has "AppFolder in the machine store" 'AppFolder +REG_SZ +/usr/lib/korvane-crypt/' "$out"
    has "the machine store's mode" '^644 root$' "$out"
    [ -z "$(ls -A "$pi/elsewhere")" ] || { echo "FAIL: postinst wrote to the caller's store" >&2; fail=1; }
  fi
fi

# ---- A job from the unpacked package, as an unprivileged user
root=$work/root
dpkg-deb -x "$deb" "$root"
user=65534
home=$work/home
mkdir -p "$home/data" "$home/pipes"
chmod 700 "$home/pipes"
chown -R $user:$user "$home"
# The machine store as the package leaves it: root's, readable by everyone.
machine=$work/var/lib/korvane/registry.db
mkdir -p "$(dirname "$machine")"
KORVANE_REGISTRY=$machine "$root/usr/bin/korvane-reg" add 'HKLM\SOFTWARE\Korvane Antivirus' \
  /v AppFolder /t REG_SZ /d /usr/lib/korvane-crypt/ /f >/dev/null
chmod 644 "$machine"
chmod -R go+rX "$work/var"

as_user() {
  env -i PATH="$root/usr/bin:/usr/bin:/bin" HOME="$home" KORVANE_REGISTRY="$machine" \
    KORVANE_PIPE_DIR="$home/pipes" TMPDIR="$home" \
    setpriv --reuid=$user --regid=$user --clear-groups "$@"
}

as_user sh -c 'head -c 3000000 /dev/urandom >"$HOME/data/photo.raw" &&
  printf "%s\n" "Package.Test.9" >"$HOME/password" && chmod 600 "$HOME/password"'
cp "$home/data/photo.raw" "$work/photo.original"
out=$(as_user korvane-job run --encrypt --delete-original --password-file "$home/password" \
  "$home/data/photo.raw" 2>&1) || { echo "FAIL: encryption: $out" >&2; fail=1; }
has "encryption summary" "^1 of 1 item succeeded" "$out"
has "what the file became" "^  $home/data/photo.raw → photo_raw.KRVN\$" "$out"
[ ! -e "$home/data/photo.raw" ] || { echo "FAIL: the original is still there" >&2; fail=1; }

# The program folder's log is root's: this user's lines go to a log of their
# own, private, which --verbose reads.
as_user sh -c 'printf "%s\n" "Not.The.Password.1" >"$HOME/wrong" && chmod 600 "$HOME/wrong"'
out=$(as_user korvane-job run --decrypt --verbose --password-file "$home/wrong" \
  "$home/data/photo_raw.KRVN" 2>&1) && { echo "FAIL: a wrong password succeeded" >&2; fail=1; }
has "the reason" "photo_raw.KRVN: the password does not match the container" "$out"
has "the user's log lines" "^    log: \[[0-9/]+ [0-9:]+\] \[KRVANECRYPTUTI\] " "$out"
userlog=$home/.local/state/korvane/KRVANECRYPTUTILITY.LOG
check "the user's log: owner and mode" "$user 600" "$(stat -c '%u %a' "$userlog" 2>&1)"
check "the user's log folder: owner and mode" "$user 700" "$(stat -c '%u %a' "$(dirname "$userlog")" 2>&1)"
[ ! -e "$root/usr/lib/korvane-crypt/Log" ] || { echo "FAIL: a Log folder in the program folder" >&2; fail=1; }

out=$(as_user korvane-job run --decrypt --password-file "$home/password" \
  "$home/data/photo_raw.KRVN" 2>&1) || { echo "FAIL: decryption: $out" >&2; fail=1; }
has "what the container became" "^  $home/data/photo_raw.KRVN → photo.raw\$" "$out"
cmp -s "$home/data/photo.raw" "$work/photo.original" || { echo "FAIL: restored file differs" >&2; fail=1; }
check "the restored file's owner" $user "$(stat -c %u "$home/data/photo.raw")"

# The keep-original choice (written as the window writes it) persists for
# this user, in their own store; the machine store is untouched.
key='HKLM\SOFTWARE\Korvane Antivirus'
as_user korvane-reg add "$key" /v dwCrKeepOrg /t REG_DWORD /d 1 /f >/dev/null ||
  { echo "FAIL: the user cannot keep their choice" >&2; fail=1; }
has "the user's value" "dwCrKeepOrg +REG_DWORD +0x1" "$(as_user korvane-reg query "$key" /v dwCrKeepOrg)"
has "machine values still read" "AppFolder" "$(as_user korvane-reg query "$key")"
[ -f "$home/.config/korvane/registry.db" ] || { echo "FAIL: no user store" >&2; fail=1; }
if KORVANE_REGISTRY=$machine "$root/usr/bin/korvane-reg" query "$key" /v dwCrKeepOrg >/dev/null 2>&1; then
  echo "FAIL: the user's choice reached the machine store" >&2
  fail=1
fi
exit $fail
