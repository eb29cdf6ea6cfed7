#!/usr/bin/env bash
# Whole-process `zq create` against `compress -b15` (Debian's ncompress) on
# one file of about 9 MB: a large English word list (wamerican-huge, else
# the system's word list), the system's C headers and libstdc++, in
# alternating runs (each tool writes a new file beside the input every
# run). Prints the median and the least wall seconds of each.
#
#   scripts/bench_create.sh ZQ [RUNS] [DIR]
#
# ZQ is the zq to measure (more than one: quote them, "a/zq b/zq"); DIR
# holds the input and the outputs (default: a new directory under
# ${TMPDIR:-/tmp}, removed when the script ends; a DIR given is kept).
set -euo pipefail

zqs=${1:?usage: bench_create.sh ZQ [RUNS] [DIR]}
runs=${2:-10}
command -v compress >/dev/null || { echo "compress is missing: apt-get install ncompress" >&2; exit 2; }
if [ -n "${3:-}" ]; then
  dir=$3
else
  dir=$(mktemp -d "${TMPDIR:-/tmp}/zq-bench-create.XXXXXX")
  trap 'rm -rf "$dir"' EXIT
fi

words=/usr/share/dict/american-english-huge
[ -f "$words" ] || words=/usr/share/dict/words
input="$dir/corpus"
cat "$words" /usr/include/*.h /usr/lib/x86_64-linux-gnu/libstdc++.so.6 > "$input"
echo "input: $(stat -c %s "$input") bytes in $dir"

times="$dir/times"
: > "$times"
TIMEFORMAT=%3R
for ((i = 0; i < runs; i++)); do
  k=0
  for zq in $zqs; do
    rm -f "$dir/out$k.zq"
    t=$( { time "$zq" create -q "$dir/out$k.zq" "$input" >/dev/null; } 2>&1 )
    echo "$zq $t" >> "$times"
    k=$((k + 1))
  done
  rm -f "$dir/out.Z"
  t=$( { time compress -b15 -c "$input" > "$dir/out.Z"; } 2>&1 )
  echo "compress $t" >> "$times"
done

for name in $zqs compress; do
  grep "^$name " "$times" | awk '{print $2}' | sort -n |
    awk -v n="$name" '{a[NR] = $1} END {m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2;
                       printf "%s: median %.3f s, least %.3f s (%d runs)\n", n, m, a[1], NR}'
done
