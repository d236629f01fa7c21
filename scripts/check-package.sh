#!/usr/bin/env bash
# Builds the Debian package from an already built tree (argument: the build
# folder) and checks it: the files it must hold, lintian without errors or
# warnings, and the extracted program creating a store and backing it up.
set -euo pipefail
build=$(cd "$1" && pwd)
cd "$build"
rm -rf dist
cpack -G DEB >/dev/null
deb=$(ls dist/qzrazizazu_*_*.deb)
echo "package: $deb"
listing=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/qzrazizazu ./usr/bin/qzterm ./usr/bin/printer-sim ./usr/bin/escpos-decode \
         ./usr/lib/qzrazizazu/qzsqlitefn.so ./lib/systemd/system/qzrazizazu.service \
         ./usr/share/polkit-1/rules.d/50-qzrazizazu.rules ./usr/share/man/man1/qzrazizazu.1.gz \
         ./usr/share/man/man1/qzterm.1.gz ./usr/share/doc/qzrazizazu/README.md ./usr/share/doc/qzrazizazu/copyright \
         ./usr/share/qzrazizazu/schema/sqlite/store.sql ./usr/share/qzrazizazu/schema/postgresql/store.sql; do
  grep -qx -- "$f" <<<"$listing" || { echo "missing from the package: $f"; exit 1; }
done
dpkg-deb -I "$deb" control | grep -q '^Depends:.*libqt6sql6-sqlite' || { echo "Depends lacks the SQL plugins"; exit 1; }
# A purge keeps the system user (its id must not pass to another account
# while the store stays).
if dpkg-deb -I "$deb" postrm | grep -q deluser; then echo "postrm removes the user"; exit 1; fi
if command -v lintian >/dev/null; then
  out=$(lintian --allow-root "$deb" 2>&1 || true)
  echo "$out"
  if grep -qE '^(E|W): ' <<<"$out"; then echo "lintian: errors or warnings"; exit 1; fi
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp/pkg"
# Debian's hardening: read-only relocations bound at start, stack canaries,
# checked string functions.
prog="$tmp/pkg/usr/bin/qzrazizazu"
elf=$(readelf -lW -dW --dyn-syms "$prog")
grep -q GNU_RELRO <<<"$elf" || { echo "no RELRO"; exit 1; }
grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$elf" || { echo "no BIND_NOW"; exit 1; }
grep -q __stack_chk_fail <<<"$elf" || { echo "no stack protector"; exit 1; }
grep -qE '__[a-z]+_chk@' <<<"$elf" || { echo "no fortified functions"; exit 1; }
# The power-off rule grants no way past an inhibitor; the man page tells --check.
rule="$tmp/pkg/usr/share/polkit-1/rules.d/50-qzrazizazu.rules"
grep -q 'login1.power-off"' "$rule" || { echo "polkit rule lacks power-off"; exit 1; }
if grep -q 'ignore-inhibit"' "$rule"; then echo "polkit rule grants ignore-inhibit"; exit 1; fi
for opt in check backup restore; do
  zcat "$tmp/pkg/usr/share/man/man1/qzrazizazu.1.gz" | grep -qF -- "\\-\\-$opt" || { echo "man page lacks --$opt"; exit 1; }
done
"$prog" --version
"$tmp/pkg/usr/bin/qzrazizazu" --root "$tmp/store" --init >/dev/null
"$tmp/pkg/usr/bin/qzrazizazu" --root "$tmp/store" --check
"$tmp/pkg/usr/bin/qzrazizazu" --root "$tmp/store" --backup
ls "$tmp/store/BACKUP"/QZSQL-*.db.gz >/dev/null
echo "package OK"
