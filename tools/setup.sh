#!/bin/sh
# Installs the Debian packages the build needs, when they are missing.
#   sh tools/setup.sh        what building and running the diary needs
#   sh tools/setup.sh test   that, and what the tests need
set -e
packages="g++ cmake make pkg-config libncurses-dev libre2-dev libsodium-dev nlohmann-json3-dev"
if [ "$1" = "test" ]; then
  # clang-format checks the style; git merges diaries in the merge driver's tests;
  # lintian and dpkg-dev check the package, groff and mandoc the manual page, cmark
  # renders the Markdown export; locales has what localedef needs to make the Latin-1
  # locale of the terminal tests.
  packages="$packages libgtest-dev libvterm-dev lintian dpkg-dev groff-base mandoc locales cmark clang-format git"
  # CI (.ci/run) builds the fuzz targets with clang and libFuzzer's runtime; nm reads
  # the built program's symbol table; setpriv and prlimit run the diary as another user
  # and under limits.
  packages="$packages clang libclang-rt-14-dev binutils util-linux"
  # The terminal types the tests run under, and a real xterm and rxvt-unicode under a
  # virtual display, with xwd for their screenshots.
  packages="$packages ncurses-term kitty-terminfo xvfb xterm rxvt-unicode xdotool x11-utils x11-apps"
fi
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $package"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "These Debian packages are missing:$missing" >&2
  echo "Installing them needs root, and sudo is not installed. As root, run:" >&2
  echo "  apt-get update && apt-get install$missing" >&2
  echo "then run this script again." >&2
  exit 1
fi
echo "Installing:$missing"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q $missing
