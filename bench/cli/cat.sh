#!/usr/bin/env bash
# Whole-process `zq cat` against `compress -dc` (Debian's ncompress) on the
# one-file corpus of scripts/bench_create.sh: a large English word list
# (wamerican-huge, else the system's word list), the system's C headers and
# libstdc++, about 9 MB. Both decode to /dev/null, in alternation (see
# alternate.py), after a check that both give the input back.
#
#   bench/cli/cat.sh ZQ [RUNS] [OTHER_ZQ...]
#
# ZQ makes the archive; it and every other zq named are timed on it (for
# example an older build beside the new one). Everything is written
# in a new directory under ${TMPDIR:-/tmp}.
set -euo pipefail
zq=$(realpath "$1")
runs=${2:-15}
shift $(($# < 2 ? $# : 2))
command -v compress >/dev/null || { echo "compress is missing: apt-get install ncompress" >&2; exit 2; }
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/zq-bench-cat.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
words=/usr/share/dict/american-english-huge
[ -f "$words" ] || words=/usr/share/dict/words
cat "$words" /usr/include/*.h /usr/lib/x86_64-linux-gnu/libstdc++.so.6 > corpus
"$zq" -q create c.zq corpus
compress -b15 -c corpus > c.Z
echo "input: $(stat -c %s corpus) bytes; zq archive $(stat -c %s c.zq), compress -b15 $(stat -c %s c.Z)"
"$zq" cat c.zq corpus | cmp - corpus
compress -dc c.Z | cmp - corpus
commands=("compress -dc=compress -dc c.Z" "zq cat=$zq cat c.zq corpus")
for other in "$@"; do
  commands+=("zq cat ($other)=$(realpath "$other") cat c.zq corpus")
done
python3 "$here/alternate.py" -n "$runs" --cwd "$work" -- "${commands[@]}"
