#!/bin/sh
# Writes src/start_path.ld, the order in which the link lays out the functions a plain
# start runs, then the ones the way from the title to typing adds: runs an optimised
# build of the diary under callgrind in a pseudo-terminal (80 x 25, in an empty
# directory, with TERM=linux and with TERM=xterm-256color), takes the functions of the
# program each part ran, and names their sections in the script.
#   sh tools/start-order.sh BUILD/quillory    (a Release build: bench/run's build-bench)
# Needs valgrind (callgrind_control too), nm and script (util-linux). Run it again when
# bench/run's resident memory at the first frame grows after a change of the start.
set -eu
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/src/start_path.ld
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM

# One run: the answers a terminal gives to the start's questions (the cursor style and
# the device attributes, as xterm and libvterm answer them), the first frame's dump (.1),
# then Write (the key that ends the title is the menu's), today's date taken, a line
# typed with its Enter, and the second dump (.2).
run() {  # term, name
  mkdir "$scratch/$2"
  (
    sleep 6
    printf '\033P1$r2 q\033\\\033[?1;2c'
    sleep 2
    callgrind_control -d "$(cat "$scratch/$2.pid")" >/dev/null 2>&1
    printf 'w'
    sleep 3
    printf 'y'
    sleep 3
    printf 'Dear diary, the morning was grey.\r'
    sleep 3
    callgrind_control -d "$(cat "$scratch/$2.pid")" >/dev/null 2>&1
    kill -9 "$(cat "$scratch/$2.pid")"
  ) | (cd "$scratch/$2" && env -i PATH="$PATH" HOME="$scratch/$2" TERM="$1" LANG=C.UTF-8 \
         script -q -e -c "stty rows 25 cols 80; echo \$\$ > '$scratch/$2.pid'; exec valgrind \
         --tool=callgrind --demangle=no --compress-strings=no --compress-pos=no \
         --callgrind-out-file='$scratch/$2.out' '$binary'" /dev/null >/dev/null 2>&1) || true
}
run linux linux
run xterm-256color xterm
for part in 1 2; do
  for name in linux xterm; do
    test -s "$scratch/$name.out.$part" || { echo "start-order: no dump $name.$part" >&2; exit 1; }
  done
done

# The functions of the program in each dump, by the addresses nm gives them, and every
# name at each address (a constructor's C1 and C2 are one function in a section named
# by one of them).
nm -n --defined-only "$binary" | awk '$2 ~ /^[tTwW]$/ { print $1, $3 }' >"$scratch/symbols"
awk -v program="$binary" -v symbols="$scratch/symbols" '
  BEGIN {
    while ((getline line < symbols) > 0) {
      split(line, f, " ")
      at[f[2]] = f[1]
      names[f[1]] = names[f[1]] " " f[2]
    }
  }
  FNR == 1 { part = substr(FILENAME, length(FILENAME)) }
  # Code outside the section named .text is told as of no object (???).
  /^ob=/ { mine = (substr($0, 4) == program || substr($0, 4) == "???") }
  /^fn=/ && mine {
    fn = substr($0, 4)
    if (!(fn in at)) next
    n = split(names[at[fn]], all, " ")
    for (i = 1; i <= n; ++i) {
      name = all[i]
      if (name in placed || name == "main" || name ~ /^_GLOBAL__sub_I/) continue
      placed[name] = 1
      if (part == 1) first[++firsts] = name; else later[++laters] = name
    }
  }
  # Each part in the order of the names (sort), so that a new run differs from the last
  # only where the functions differ.
  function put(part, name) {
    if (name ~ /\.cold$/) {
      print part "    *(.text.unlikely." substr(name, 1, length(name) - 5) ")"
    } else {
      print part "    *(.text." name " .text.hot." name ")"
    }
  }
  END {
    for (i = 1; i <= firsts; ++i) put(1, first[i])
    print "2    /* The way from the title to typing adds: */"
    for (i = 1; i <= laters; ++i) put(3, later[i])
  }' "$scratch/linux.out.1" "$scratch/xterm.out.1" "$scratch/linux.out.2" \
  "$scratch/xterm.out.2" | LC_ALL=C sort | cut -c2- >"$scratch/list"

{
  cat <<'EOF'
/* The functions a plain start runs, laid out together at the front of the program's
   code, then the ones the way from the title to typing adds, then the typing path
   (console/key_path.h) and the rest of the hot code. The kernel maps a program's code
   in blocks of 64 KB around each page first run, so the resident memory of a start
   counts every block that holds any of what it runs: laid out among the others,
   these functions spread over some 470 KB; together they take about 200 KB.
   Written by tools/start-order.sh (callgrind runs of an optimised build); a name the
   program does not have matches nothing, a function missing here is laid out as
   before. Added to the default linker script (INSERT), not in place of it. */
SECTIONS
{
  .text.qy_start_path :
  {
    *crt1.o(.text .text.*)
    *crti.o(.text .text.*)
    *crtbegin*.o(.text .text.*)
    *(.text.startup .text.startup.*)
EOF
  cat "$scratch/list"
  cat <<'EOF'
    *(.text.hot .text.hot.*)
    *(SORT(.text.sorted.*))
  }
}
INSERT BEFORE .text;
EOF
} >"$out"
echo "start-order: $(grep -c '^    \*(' "$out") sections in $out" >&2
