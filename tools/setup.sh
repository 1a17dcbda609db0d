#!/bin/sh
# Installs the Debian packages the build needs, when they are missing.
#   sh tools/setup.sh        what building and running the diary needs
#   sh tools/setup.sh test   that, and what the tests need
set -e
packages="g++ cmake make pkg-config libncurses-dev libre2-dev"
if [ "$1" = "test" ]; then
  # clang-format checks the style; lintian and dpkg-dev check the package, groff the manual page, cmark renders the
  # Markdown export; locales has what localedef needs to make the Latin-1 locale of the
  # terminal tests.
  packages="$packages libgtest-dev libvterm-dev lintian dpkg-dev groff-base locales cmark clang-format"
  # The terminal types the tests run under, and a real xterm under a virtual display.
  packages="$packages ncurses-term kitty-terminfo xvfb xterm xdotool x11-utils"
fi
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $package"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q $missing
