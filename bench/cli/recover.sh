#!/bin/sh
# zq recover on an intact archive, on the same archive with junk between
# its entries and cut short, and on a crafted file of plausible entry
# headers one after another, each claiming the rest of the file, beside
# zq test of the intact archive (one decoding of every entry), in
# alternating runs (see alternate.py). recover decodes each entry once to
# verify it and copies it as stored; on the crafted file the reading of
# entries that fail is bounded by 8 times the file's size plus 16 MiB, so
# its time grows with the file's size, not with its square.
#
#   bench/cli/recover.sh ZQ [ENTRIES] [CRAFTED_MB] [RUNS]
#
# ZQ: the zq to measure (build/zq). ENTRIES (default 2000) text files of
# 2 to 10 KB are made in a new directory under ${TMPDIR:-/tmp}; the crafted
# file is CRAFTED_MB (default 20) MB.
set -eu
zq=$(realpath "$1")
entries=${2:-2000}
crafted_mb=${3:-20}
runs=${4:-5}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/zq-bench-recover.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir files
python3 - "$entries" <<'PY'
import random, sys
rng = random.Random(1)
words = [f"word{i}" for i in range(20000)]
for i in range(int(sys.argv[1])):
    size = rng.randrange(2000, 10000)
    out, n = [], 0
    while n < size:
        w = rng.choice(words)
        out.append(w)
        n += len(w) + 1
    open(f"files/f{i:05d}.txt", "w").write(" ".join(out) + "\n")
PY
"$zq" -q c -j1 intact.zq files/*
python3 - "$crafted_mb" <<'PY'
import os, struct, sys
data = bytearray(open("intact.zq", "rb").read())
# Junk before every 100th entry header, found by following the chain, and
# the last 100 bytes cut off.
at, starts = 15, []
while at + 48 <= len(data):
    starts.append(at)
    extra, = struct.unpack_from("<H", data, at + 46)
    stored, = struct.unpack_from("<I", data, at + 37)
    at += 48 + extra + stored
rng = __import__("random").Random(2)
for start in reversed(starts[::100]):
    data[start:start] = bytes(rng.randrange(256) for _ in range(333))
open("junk.zq", "wb").write(data[:-100])
header = bytes([1]) + b"x" + b"\xff" * 31 + struct.pack("<IIBHHH", 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 0x1234, 0)
size = int(sys.argv[1]) << 20
open("crafted.bin", "wb").write(header * (size // len(header)))
PY
echo "intact: $entries entries, $(stat -c %s intact.zq) bytes; junk: $(stat -c %s junk.zq) bytes; crafted: $(stat -c %s crafted.bin) bytes"
# recover exits 1 when it finds damage: that is no failure here.
ok=' 2>/dev/null; [ $? -le 1 ]'
python3 "$here/alternate.py" -n "$runs" --cwd "$work" \
  "test intact=$zq -q t -j1 intact.zq" \
  "recover intact=$zq -q recover -f intact.zq out.zq" \
  "recover junk=$zq -q recover -f junk.zq out.zq$ok" \
  "recover crafted=$zq -q recover -f crafted.bin out.zq$ok" \
  "recover crafted --report=$zq -q recover -f --report r.json crafted.bin out.zq$ok"
