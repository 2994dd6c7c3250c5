#!/bin/sh
# verify_unit.sh UNIT POLLHOST MANPAGE: systemd-analyze verify on an instance of the unit,
# with its programs where this tree has them (the unit names the installed paths) and
# its manual page where `man` finds it. Prints what systemd-analyze says; fails when it
# says anything.
set -eu
unit=$1 pollhost=$2 page=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/man/man1"
cp "$page" "$scratch/man/man1/"
sed "s|/usr/bin/pollhost|$pollhost|g" "$unit" > "$scratch/pollhost@.service"
said=$(MANPATH="$scratch/man" systemd-analyze verify "$scratch/pollhost@hall2.service" 2>&1) || {
  echo "$said"; exit 1; }
[ -z "$said" ] || { echo "$said"; exit 1; }
echo "systemd-analyze verify pollhost@hall2.service: no findings"
