#!/bin/sh
# package_test.sh DEB: the Debian package as a gateway gets it, unpacked into a throw-away
# root (dpkg -x): the installed pollhost runs its demo on the installed module and class
# library, takes the installed example config, and the installed unit passes
# systemd-analyze verify against the installed programs and manual page; lintian has no
# errors (its warnings are printed).
set -eu
deb=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
fail() { echo "package test: $*" >&2; exit 1; }

for file in usr/bin/pollhost usr/bin/instrument-sim usr/lib/libasciidrv.so usr/lib/libclasslib.so.1 \
            usr/include/asciidrv/asciidrv.h usr/lib/systemd/system/pollhost@.service \
            usr/share/doc/asciidrv/docs/pollhost.toml usr/share/doc/asciidrv/copyright \
            usr/share/man/man1/pollhost.1.gz usr/share/man/man1/instrument-sim.1.gz; do
  [ -e "$root/$file" ] || fail "not in the package: $file"
done

# The installed pollhost, nothing of the build tree: the module and the class library it
# uses are the root's.
demo=$(cd "$root" && ./usr/bin/pollhost --cycles 2 --interval 0) || fail "the installed demo failed"
echo "$demo" | grep -q "module $root/usr/lib/libasciidrv.so" ||
  fail "the demo did not load the installed module: $(echo "$demo" | head -1)"
echo "$demo" | grep -q "^summary: 2 cycles, 16 values, 2 failures" || fail "the demo's summary: $demo"
classlib=$(ldd "$root/usr/bin/pollhost" | grep libclasslib)
case $classlib in *"$root/usr/bin/../lib/libclasslib.so.1"*) ;; *) fail "class library: $classlib" ;; esac
"$root/usr/bin/pollhost" check-config "$root/usr/share/doc/asciidrv/docs/pollhost.toml" ||
  fail "the installed example config"
echo "installed demo: $(echo "$demo" | grep "^summary")"

if command -v systemd-analyze >/dev/null; then
  sh "$here/verify_unit.sh" "$root/usr/lib/systemd/system/pollhost@.service" \
     "$root/usr/bin/pollhost" "$root/usr/share/man/man1/pollhost.1.gz"
fi
if command -v lintian >/dev/null; then
  said=$(lintian "$deb" 2>&1 | grep -v "running with root privileges" || true)
  echo "lintian:"
  echo "$said"
  if echo "$said" | grep -q "^E:"; then fail "lintian reports errors"; fi
fi
echo "package test: passed"
