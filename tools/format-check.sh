#!/bin/sh
# Fails when a C++ file of the project differs from the style in .clang-format.
#   sh tools/format-check.sh        check (CI runs this)
#   sh tools/format-check.sh fix    format every file in place
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "fix" ]; then
  clang-format -i $files
else
  clang-format --dry-run --Werror $files
fi
