#!/bin/sh
# zq add of one file to an archive of many entries, against zq create of
# the same archive anew, and the other editing commands beside them, in
# alternating runs (see alternate.py): the edits copy the entries they keep
# as they are stored, so they cost a copy of the archive, not the
# compression of its files.
#
#   bench/cli/edit.sh ZQ [ENTRIES] [RUNS]
#
# ZQ: the zq to measure (build/zq). ENTRIES (default 5000) text files of
# 2 to 10 KB, each different, are made in a new directory under
# ${TMPDIR:-/tmp}. Each run of add starts from a copy of the archive
# (the setup, not timed), so every run adds to the same archive.
set -eu
zq=$(realpath "$1")
entries=${2:-5000}
runs=${3:-7}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/zq-bench-edit.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir files
python3 - "$entries" <<'PY'
import random, sys
words = open("/usr/share/dict/words").read().split() if __import__("os").path.exists("/usr/share/dict/words") else \
    [f"word{i}" for i in range(20000)]
rng = random.Random(1)
for i in range(int(sys.argv[1])):
    size = rng.randrange(2000, 10000)
    out, n = [], 0
    while n < size:
        w = rng.choice(words)
        out.append(w)
        n += len(w) + 1
    open(f"files/f{i:05d}.txt", "w").write(" ".join(out) + "\n")
PY
cp files/f00000.txt new.txt
"$zq" -q c -j1 base.zq files/*
echo "archive: $entries entries, $(stat -c %s base.zq) bytes"
cores=$(nproc)
python3 "$here/alternate.py" -n "$runs" --cwd "$work" \
  "add one=cp base.zq a.zq ::: $zq -q add a.zq --as added.txt new.txt" \
  "create anew, -j1=$zq -q c -j1 c.zq files/* new.txt" \
  "create anew, -j$cores=$zq -q c c.zq files/* new.txt" \
  "delete one=cp base.zq d.zq ::: $zq -q delete d.zq f02500.txt" \
  "rename one=cp base.zq r.zq ::: $zq -q rename r.zq f02500.txt renamed.txt" \
  "merge two=$zq -q merge m.zq base.zq a.zq --keep-first"
