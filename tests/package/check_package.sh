#!/bin/sh
# Builds the Debian package of a build tree into a scratch directory and checks it:
# lintian must report no error and no warning, and, when HARDENED is 1, the packaged
# binary must carry the hardening (bind-now, PIE, read-only relocations, stack guard,
# checked functions). The package carries the notices of what is linked into the binary,
# and two packagings a second apart, with no SOURCE_DATE_EPOCH given, are the same
# bytes. Exits 77 (skipped) where lintian is not installed.
#   check_package.sh CPACK BUILD_DIR HARDENED
set -eu
cpack=$1
build=$2
hardened=$3
command -v lintian >/dev/null || { echo "lintian is not installed: skipped"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
if ! (unset SOURCE_DATE_EPOCH && "$cpack" -G DEB --config "$build/CPackConfig.cmake" \
      -B "$scratch" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log"
  exit 1
fi
deb=$(ls "$scratch"/quillory_*.deb)
failed=0

sleep 1
if ! (unset SOURCE_DATE_EPOCH && "$cpack" -G DEB --config "$build/CPackConfig.cmake" \
      -B "$scratch/again" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log"
  exit 1
fi
if cmp "$deb" "$scratch"/again/quillory_*.deb; then
  echo "ok: reproducible"
else
  echo "MISSING: reproducible (two packagings differ)"
  failed=1
fi

# Every tag is shown, info included; errors and warnings fail.
status=0
lintian --display-info --tag-display-limit 0 --fail-on error,warning "$deb" \
  >"$scratch/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$scratch/lintian.log" || true
if [ "$status" -ne 0 ]; then
  echo "lintian: errors or warnings (status $status)"
  failed=1
fi

dpkg-deb -x "$deb" "$scratch/root"
binary=$scratch/root/usr/bin/quillory
check() {  # what, command...
  what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "ok: $what"; else echo "MISSING: $what"; failed=1; fi
}
copyright=$scratch/root/usr/share/doc/quillory/copyright
for notice in "Copyright: 2026-2027 the Quillory Diary authors" "License: Expat" \
  "Copyright: 2002-2020, Google Inc." "must reproduce the above copyright notice" \
  "Lucent Technologies" "Copyright: 2013-2022 Niels Lohmann" "GCC RUNTIME LIBRARY EXCEPTION"; do
  check "copyright: $notice" grep -qF "$notice" "$copyright"
done
check "stripped" sh -c "! readelf -S '$binary' | grep -q '\\.symtab'"
if [ "$hardened" != 1 ]; then
  echo "not a hardened optimised build: the hardening is not checked"
  exit $failed
fi
check "position-independent executable" sh -c "readelf -h '$binary' | grep -q 'Type: *DYN'"
check "bind-now" sh -c "readelf -d '$binary' | grep -q 'FLAGS.*NOW'"
check "read-only relocations" sh -c "readelf -lW '$binary' | grep -q GNU_RELRO"
check "stack guard" sh -c "readelf --dyn-syms -W '$binary' | grep -q __stack_chk_fail"
check "checked buffer functions" sh -c "readelf --dyn-syms -W '$binary' | grep -q '__[a-z]*_chk@'"
exit $failed
