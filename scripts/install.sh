#!/usr/bin/env bash
# Installs the program under PREFIX: PREFIX/bin/nimbalo, the application menu's desktop entry
# PREFIX/share/applications/dev.pixel.nimbalo.desktop and its icons under
# PREFIX/share/icons/hicolor. The updater later replaces PREFIX/bin/nimbalo in place.
# Usage: scripts/install.sh PREFIX [PROGRAM]   (PROGRAM defaults to build/nimbalo)
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=${1:?usage: scripts/install.sh PREFIX [PROGRAM]}
program=${2:-build/nimbalo}
id=dev.pixel.nimbalo

case $prefix in
  /*) ;;
  *) echo "install: PREFIX must be an absolute path: $prefix" >&2; exit 1 ;;
esac
if [[ $prefix == *[[:cntrl:]]* ]]; then
  echo "install: PREFIX must not hold control characters" >&2
  exit 1
fi
# "/x/", "/x//y" and "/x/./y" name the folder the way it is written into the desktop entry
prefix=$(realpath -m -s -- "$prefix")
[ -x "$program" ] || { echo "install: no program at $program (make build first)" >&2; exit 1; }

# The partial copy being written does not outlive the script when a copy fails (a full disk) or
# the script is stopped; one that a killed script left behind is removed by the next install.
part=
trap 'rm -f -- ${part:+"$part"}' EXIT
trap 'exit 130' INT TERM HUP

# One file set in place by a rename, so that a running copy keeps running and a reader never
# sees half a file. FROM "-" is the standard input.
put() {
  local mode=$1 from=$2 to=$3
  local dir=${to%/*} name=${to##*/}
  mkdir -p "$dir"
  rm -f -- "$dir/.$name".install-??????
  part=$(mktemp "$dir/.$name.install-XXXXXX")
  if [ "$from" = - ]; then cat >"$part"; else cp "$from" "$part"; fi
  chmod "$mode" "$part"
  mv -f "$part" "$to"
  part=
}

# An Exec argument by the Desktop Entry rules: quoted when it holds a reserved character, "%"
# doubled, then the backslashes of the quoting escaped once more for the value itself.
exec_argument() {
  local s=$1
  if [[ $s =~ ^[A-Za-z0-9_/.+,:@=-]+$ ]]; then
    printf '%s' "$s"
    return
  fi
  s=${s//\\/\\\\}
  s=${s//\"/\\\"}
  s=${s//\`/\\\`}
  s=${s//\$/\\\$}
  s=${s//%/%%}
  s="\"$s\""
  printf '%s' "${s//\\/\\\\}"
}

# The Exec value that starts the program. A path holding "%" goes through the shell, as the
# script's $0: desktop readers look for an Exec line's program before they read "%%" as "%".
exec_line() {
  if [[ $1 == *%* ]]; then
    printf '/bin/sh -c %s %s' "$(exec_argument 'exec "$0"')" "$(exec_argument "$1")"
  else
    exec_argument "$1"
  fi
}

bin="$prefix/bin/nimbalo"
put 0755 "$program" "$bin"
for size in 32x32:32x32.png 128x128:128x128.png 256x256:128x128@2x.png; do
  put 0644 "config/icons/${size#*:}" "$prefix/share/icons/hicolor/${size%%:*}/apps/$id.png"
done

put 0644 - "$prefix/share/applications/$id.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Nimbalo
Comment=A 3D desktop pet and companion for coding with AI agents
Exec=$(exec_line "$bin")
Icon=$id
Terminal=false
Categories=Utility;
StartupNotify=false
ENTRY
echo "installed $bin"
