#!/bin/bash
# The bash completion on the real program: commands, options, option values, and the
# dates of the diary that -C names or of the current directory.
#   completion_test.sh COMPLETION-FILE PROGRAM
set -u
source "$1"
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/other"
printf '01-15-93\r\n02-01-93\r\n01-16-93\r\n' >"$work/qydates.lst"
printf '07-04-76\r\n' >"$work/other/qydates.lst"
cd "$work" || exit 1

failures=0
# expect "WORDS..." "EXPECTED REPLY": the words typed so far, the last one being completed.
expect() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$program
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _quillory
  local got="${COMPREPLY[*]}"
  if [[ $got != "$2" ]]; then
    echo "'$1': expected '$2', got '$got'"
    failures=$((failures + 1))
  fi
}

expect "quillory " "dates export search calendar write import encrypt decrypt passphrase git-setup merge-copies"
expect "quillory --passphrase-fd 3 export 01-1" "01-15-93 01-16-93"
expect "quillory --passphrase-fd = 3 e" "export encrypt"
expect "quillory d" "dates decrypt"
expect "quillory import qyd" "qydates.lst"
expect "quillory write 01-1" "01-15-93 01-16-93"
expect "quillory c" "calendar"
expect "quillory calendar -" "--all"
expect "quillory s" "search"
expect "quillory -" "-C --directory= --passphrase-fd= -h --help -V --version"
expect "quillory --d" "--directory="
expect "quillory dates --" "--sorted --since --until"
expect "quillory export --" "--format= --sorted --since --until"
expect "quillory export --format = " "text markdown json"
expect "quillory export --format = m" "markdown"
expect "quillory export --format=j" "json"
expect "quillory search -" "-i -E -F -w -c -l -e --ignore-case --extended-regexp --fixed-strings --word-regexp --count --files-with-matches --regexp= --color= --since --until"
expect "quillory search --ext" "--extended-regexp"
expect "quillory search --color=a" "auto always"
expect "quillory export 01-1" "01-15-93 01-16-93"
expect "quillory export --sorted 02" "02-01-93"
expect "quillory -C other export " "07-04-76"
expect "quillory -Cother export " "07-04-76"
expect "quillory --directory = other export 0" "07-04-76"
expect "quillory -C missing export " ""
expect "quillory -C ot" "other"
expect "quillory search 01" ""
[[ $failures -eq 0 ]] || exit 1
