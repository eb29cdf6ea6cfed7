#!/bin/sh
# Whole-process figures of zq against its peers, as the README's table
# gives them. Each comparison runs the commands in alternation (the machine
# may be shared) and prints medians; see alternate.py.
#
#   bench/cli/whole_process.sh ZQ HEADERS CORPUS [RUNS]
#
# ZQ: the zq to measure (build/zq). HEADERS: a directory of many small files
# with unique names (the README's figures: 4611 C and C++ headers, 59 MB).
# CORPUS: a directory of a few large files (the README's: a word list, the
# system's C headers in one file, a shared library; 9.2 MB). The peers are
# tar and ncompress's compress -b15 (Debian packages tar and ncompress).
# Everything is written in a new directory under ${TMPDIR:-/tmp}.
set -eu
zq=$(realpath "$1")
headers=$(realpath "$2")
corpus=$(realpath "$3")
runs=${4:-7}
here=$(dirname "$(realpath "$0")")
alt="python3 $here/alternate.py -n $runs"
work=$(mktemp -d "${TMPDIR:-/tmp}/zq-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
parent=$(dirname "$headers")
set_name=$(basename "$headers")
cores=$(nproc)

echo "== create: $set_name ($(ls "$headers" | wc -l) files), tar | compress -b15 against zq create -j N"
$alt --cwd "$parent" \
  "tar|compress=tar cf - $set_name | compress -b15 > $work/x.tar.Z" \
  "zq -j1=$zq -q c -j1 $work/h.zq $set_name/*" "zq -j2=$zq -q c -j2 $work/h.zq $set_name/*" \
  "zq -j4=$zq -q c -j4 $work/h.zq $set_name/*" "zq -j8=$zq -q c -j8 $work/h.zq $set_name/*" \
  "zq -j$cores=$zq -q c $work/h.zq $set_name/*"
"$zq" -q c -j1 one.zq "$headers"/* && cmp one.zq h.zq && echo "(the archive of every -j is the same)"

echo "== extract: compress -dc | tar xf - against zq extract -j N, into an empty directory"
$alt --cwd "$work" --setup "rm -rf out; mkdir out; sync" \
  "compress|tar=cd out && compress -dc ../x.tar.Z | tar xf -" \
  "zq -j1=$zq -q x -j1 -C out h.zq" "zq -j2=$zq -q x -j2 -C out h.zq" "zq -j4=$zq -q x -j4 -C out h.zq" \
  "zq -j8=$zq -q x -j8 -C out h.zq" "zq -j$cores=$zq -q x -C out h.zq"

echo "== extract -f over the files of an extract just before, against an extract into an empty directory"
$alt --cwd "$work" --setup "rm -rf out; mkdir out; sync" \
  "empty -j1=$zq -q x -j1 -C out h.zq" "over -j1=$zq -q x -C out h.zq ::: $zq -q x -f -j1 -C out h.zq" \
  "empty=$zq -q x -C out h.zq" "over=$zq -q x -C out h.zq ::: $zq -q x -f -C out h.zq"
echo "== the same, the old files written out first (sync), and rm -rf of them for the cost of freeing them"
$alt --cwd "$work" --setup "rm -rf out; mkdir out; sync" \
  "over synced -j1=$zq -q x -C out h.zq; sync ::: $zq -q x -f -j1 -C out h.zq" \
  "over synced=$zq -q x -C out h.zq; sync ::: $zq -q x -f -C out h.zq" \
  "rm -rf synced=$zq -q x -C out h.zq; sync ::: rm -rf out"

echo "== list of an archive behind 100 MB of other bytes, against grep -c over the same file"
python3 - <<'PY'
import random
r = random.Random(7)
block = bytearray(r.getrandbits(8) for _ in range(1 << 20))
for i in range(len(block) - 1):
    if block[i] == 6 and block[i + 1] == ord('M'):  # no signature in the prefix
        block[i + 1] = ord('N')
with open("behind.zq", "wb") as f:
    for _ in range(100):
        f.write(block)
PY
"$zq" -q c -j1 small.zq "$corpus"/* && cat small.zq >> behind.zq
$alt --cwd "$work" "grep -c=grep -c MIRAB behind.zq" "zq list=$zq list behind.zq"

echo "== peak RSS (/usr/bin/time -v), the corpus"
"$zq" -q c -j1 corpus.zq "$corpus"/*
# The median and the range of 11 runs: the figure moves from run to run with
# the pages of the shared libraries that the kernel maps in around each page
# used, which depend on where the libraries land.
rss() {
  for _ in 1 2 3 4 5 6 7 8 9 10 11; do
    /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
  done | sort -n | awk '{a[NR] = $1} END {printf "%d KB (%d to %d)", a[(NR + 1) / 2], a[1], a[NR]}'
}
echo "zq create -j1: $(rss "$zq" -q c -j1 c2.zq "$corpus"/*)"
echo "zq create (-j$cores): $(rss "$zq" -q c c2.zq "$corpus"/*)"
for f in "$corpus"/*; do
  name=$(basename "$f" | tr 'A-Z' 'a-z')
  echo "zq cat $name: $(rss "$zq" -q cat corpus.zq "$name"); compress -b15 -c: $(rss compress -b15 -c "$f"); compress -dc: $(compress -b15 -c "$f" > one.Z && rss compress -dc one.Z)"
done
