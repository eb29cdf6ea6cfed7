#!/bin/sh
# zq create on one core against compress -b15, gzip -1 and zstd -1, whole
# process, time and size: the README's speed table.
#
#   bench/cli/peers.sh ZQ [RUNS]
#
# Two inputs, each one file, each program writing a new file every run, in
# alternation (see alternate.py):
#   corpus  the large English word list (wamerican-huge, else the system's),
#           the system's C headers and libstdc++, one after the other, as
#           scripts/bench_create.sh makes it;
#   gz10    10 MiB of the system's gzip files (manual pages, changelogs),
#           one after the other: data that no peer shrinks, so zq stores it
#           after its attempt and compress writes more than it read.
# The peers are Debian's ncompress, gzip and zstd. Everything is written in
# a new directory under ${TMPDIR:-/tmp}.
set -eu
zq=$(realpath "$1")
runs=${2:-11}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/zq-peers.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
for tool in compress gzip zstd; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian packages ncompress, gzip, zstd)" >&2; exit 2; }
done

words=/usr/share/dict/american-english-huge
[ -f "$words" ] || words=/usr/share/dict/words
cat "$words" /usr/include/*.h /usr/lib/x86_64-linux-gnu/libstdc++.so.6 > corpus
# compress exits with 2 when its output is larger than its input.
find /usr/share/man /usr/share/doc -name '*.gz' -type f 2>/dev/null | sort | xargs cat 2>/dev/null | head -c 10485760 > gz10 || true

for input in corpus gz10; do
  echo "== $input: $(stat -c %s $input) bytes, one file"
  python3 "$here/alternate.py" -n "$runs" --cwd "$work" \
    "zq create -j1=rm -f $input.zq ::: $zq -q c -j1 $input.zq $input" \
    "compress -b15=compress -b15 -c $input > $input.Z || [ \$? -eq 2 ]" \
    "gzip -1=gzip -1 -c $input > $input.gz1" \
    "zstd -1=zstd -1 -q -c $input > $input.zst"
  echo "sizes: zq $(stat -c %s $input.zq), compress $(stat -c %s $input.Z), gzip -1 $(stat -c %s $input.gz1), zstd -1 $(stat -c %s $input.zst)"
done
