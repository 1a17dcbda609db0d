#!/bin/sh
# tools/setup.sh run by a user who is not root, on a machine without sudo: it names the
# missing packages and how to install them, and fails without trying apt-get.
#   setup_test.sh SETUP-SCRIPT
set -u
setup=$1
shims=$(mktemp -d)
trap 'rm -rf "$shims"' EXIT
# A PATH with no sudo and no apt-get: id says an ordinary user, dpkg-query knows no
# package, grep is the real one.
printf '#!/bin/sh\necho 1000\n' >"$shims/id"
printf '#!/bin/sh\nexit 1\n' >"$shims/dpkg-query"
ln -s "$(command -v grep)" "$shims/grep"
chmod +x "$shims/id" "$shims/dpkg-query"
out=$(PATH=$shims /bin/sh "$setup" 2>&1)
status=$?
failed=0
[ "$status" -eq 1 ] || { echo "status $status, expected 1"; failed=1; }
for said in "missing: g++ cmake make pkg-config libncurses-dev libre2-dev" \
  "sudo is not installed" "As root, run:" \
  "apt-get update && apt-get install g++ cmake make pkg-config libncurses-dev libre2-dev"; do
  case $out in
    *"$said"*) ;;
    *) echo "not said: $said"; failed=1 ;;
  esac
done
[ "$failed" -eq 0 ] || printf 'output:\n%s\n' "$out"
exit $failed
