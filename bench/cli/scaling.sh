#!/bin/sh
# How zq create and zq extract scale with the thread count: whole-process
# medians for -j 1, 2, 4, 6, 8, 10, 12 and one per core, and for the default
# (no -j), run in alternation (see alternate.py).
#
#   bench/cli/scaling.sh ZQ HEADERS [RUNS]
#
# ZQ: the zq to measure (build/zq). HEADERS: a directory of many small files
# with unique names (the README's figures: 4879 C and C++ headers of
# /usr/include, 54 MB). Each create writes a new archive (the one before is
# removed first, untimed, so that freeing its pages is not counted) and each
# extract goes into an empty directory. Everything is written in a new
# directory under ${TMPDIR:-/tmp}.
set -eu
zq=$(realpath "$1")
headers=$(realpath "$2")
runs=${3:-7}
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d "${TMPDIR:-/tmp}/zq-scaling.XXXXXX")
trap 'rm -rf "$work"' EXIT
parent=$(dirname "$headers")
set_name=$(basename "$headers")
cores=$(nproc)
counts="1 2 4 6 8 10 12"
[ "$cores" -gt 12 ] && counts="$counts $cores"

echo "== create: $set_name ($(ls "$headers" | wc -l) files) with zq create -j N, $cores cores"
set --
for j in $counts; do set -- "$@" "-j$j=rm -f $work/h.zq ::: $zq -q c -j$j $work/h.zq $set_name/*"; done
python3 "$here/alternate.py" -n "$runs" --cwd "$parent" "$@" "default=rm -f $work/h.zq ::: $zq -q c $work/h.zq $set_name/*"

echo "== extract: zq extract -j N into an empty directory"
set --
for j in $counts; do set -- "$@" "-j$j=$zq -q x -j$j -C out h.zq"; done
python3 "$here/alternate.py" -n "$runs" --cwd "$work" --setup "rm -rf out; mkdir out" "$@" "default=$zq -q x -C out h.zq"
