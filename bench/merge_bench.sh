#!/bin/sh
# Merging a diary kept in git on two machines, beside git's own text merge of the same
# files: a repository of N entries (default 10,000; --quick 1,000) in which both sides
# appended a visit to every entry and each added a date to the index, merged with
# `git merge` three times each way, the ways interleaved; the medians and their ratio.
#   bench/merge_bench.sh QUILLORY [--quick] [--out FILE]
set -eu
diary=$1; shift
count=10000; out=""
while [ $# -gt 0 ]; do
  case $1 in
    --quick) count=1000 ;;
    --out) out=$2; shift ;;
  esac
  shift
done
work=$(mktemp -d "${TMPDIR:-/tmp}/qy-merge-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export GIT_CONFIG_NOSYSTEM=1 HOME="$work" GIT_AUTHOR_NAME=b GIT_AUTHOR_EMAIL=b@b \
  GIT_COMMITTER_NAME=b GIT_COMMITTER_EMAIL=b@b
# No automatic gc in the repositories measured: one started in the background by a
# commit of 10,000 files would run beside the merges (and it raced with them here).
export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=gc.auto GIT_CONFIG_VALUE_0=0
cd "$work" && git init -q -b main repo && cd repo
# Entries named as dates, in as many years as it takes.
i=0
: >qydates.lst
while [ $i -lt "$count" ]; do
  name=$(printf '%02d-%02d-%02d' $((i % 12 + 1)) $((i / 12 % 28 + 1)) $((i / 336 % 100)))
  printf '%s\r\n' "$name" >>qydates.lst
  printf 'The first visit of %s.\r' "$name" >"$name"
  i=$((i + 1))
done
"$diary" git-setup >/dev/null
git add -A && git commit -qm base
git checkout -q -b theirs
for f in ??-??-??; do printf ' Theirs.' >>"$f"; done
printf '12-31-99\r\n' >>qydates.lst
git commit -qam theirs
git checkout -q main
for f in ??-??-??; do printf ' Ours.' >>"$f"; done
printf '12-30-99\r\n' >>qydates.lst
git commit -qam ours
ours=$(git rev-parse HEAD)

now() { date +%s%N; }
# One merge of theirs into ours with the attributes of `$1` (in .git/info/attributes,
# which comes before the folder's own); its time in ms.
merge_once() {
  git reset -q --hard "$ours"
  cp "$1" .git/info/attributes
  start=$(now)
  git merge -q --no-edit theirs >/dev/null 2>&1 || true
  end=$(now)
  echo $(((end - start) / 1000000))
  git merge --abort 2>/dev/null || true
}
mkdir -p .git/info
cp .gitattributes ../diary.attributes
sed 's/merge=quillory/merge=text/' .gitattributes >../text.attributes
# git's own text merge run the way git runs any merge driver (a process a file), which
# is what the diary's driver pays too.
git config merge.gittext.driver 'git merge-file -L ours -L base -L theirs %A %O %B'
sed 's/merge=quillory/merge=gittext/' .gitattributes >../driver.attributes
diary_times=""; text_times=""; driver_times=""
for round in 1 2 3; do
  diary_times="$diary_times $(merge_once ../diary.attributes)"
  text_times="$text_times $(merge_once ../text.attributes)"
  driver_times="$driver_times $(merge_once ../driver.attributes)"
done
median() { echo "$@" | tr ' ' '\n' | sed '/^$/d' | sort -n | sed -n 2p; }
d=$(median $diary_times); t=$(median $text_times); g=$(median $driver_times)
ratio() { awk "BEGIN{printf \"%.2f\", $1 / ($2 > 0 ? $2 : 1)}"; }
report=$(printf '| merge of %s entries appended to on both sides | ms (median of 3) | the diary against it |\n|---|---|---|\n| the diary'"'"'s merge driver | %s | |\n| git'"'"'s text merge as a merge driver (git merge-file) | %s | %s x |\n| git'"'"'s text merge inside git (conflicts on each entry) | %s | %s x |\n' \
  "$count" "$d" "$g" "$(ratio "$d" "$g")" "$t" "$(ratio "$d" "$t")")
echo "$report"
[ -n "$out" ] && echo "$report" >"$out"
exit 0
