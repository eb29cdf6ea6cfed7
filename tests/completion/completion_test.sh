#!/bin/bash
# The bash completion of zq, sourced into this shell and asked as bash asks
# it, against an archive written by the built zq, and against zq's tables
# of commands and options as OPTION_TABLE_DUMP prints them:
#   completion_test.sh ZQ COMPLETION_SCRIPT SCRATCH_DIR OPTION_TABLE_DUMP
set -u
zq=$1
script=$2
work=$3
dump=$4
# The completion runs the zq of the line, which is run from another
# directory below.
[[ $zq == /* ]] || zq=$PWD/$zq

rm -rf "$work"
mkdir -p "$work/in" "$work/out dir" "$work/with space"
: >"$work/out.txt"  # a file beside "out dir": not a directory to offer
for name in alpha.txt alpine.txt beta.txt 'two words.txt'; do
  printf '%s\n' "$name" >"$work/in/$name"
done
archive="$work/with space/names.zq"
"$zq" -q create "$archive" "$work/in"/* || exit 1

# shellcheck source=/dev/null
source "$script" || exit 1
[[ $(complete -p zq) == *"-F _zq zq" ]] || {
  echo "FAILED: sourcing does not register _zq for zq: $(complete -p zq 2>&1)"
  exit 1
}

failures=0
# expect "WANT" WORD... : completes the last word of the line and compares
# the sorted candidates, joined by "|", with WANT.
expect() {
  local want=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _zq
  local have
  have=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|')
  if [[ $have != "$want" ]]; then
    echo "FAILED: '${COMP_WORDS[*]}' completes to '$have', not '$want'"
    failures=$((failures + 1))
  fi
}

quoted="'$archive'"        # as typed: the path has a space in it
escaped=${archive// /\\ }  # the same with a backslash

expect '--fixed-lines|--force' "$zq" extract --f
expect '--json' "$zq" list --j
expect 'alpha.txt|alpine.txt' "$zq" cat "$quoted" al
expect 'two\ words.txt' "$zq" p "$escaped" tw
# list, cat and test take several names, each offered once.
expect 'alpine.txt' "$zq" cat "$quoted" alpha.txt al
expect 'alpha.txt|alpine.txt' "$zq" t "$quoted" al
expect 'alpha.txt|alpine.txt' "$zq" list "$quoted" al
expect 'alpine.txt' "$zq" l "$quoted" alpha.txt al
# Standard input is never read for names; the name of --as is the user's.
expect '' "$zq" cat - al
expect '' "$zq" cat /dev/stdin al
# --exclude: entry names once the archive is given, files for create; its
# pattern is no operand.
expect 'alpha.txt|alpine.txt' "$zq" x "$quoted" --exclude al
expect 'alpha.txt|alpine.txt' "$zq" list "$quoted" --exclude = al
expect '' "$zq" x --exclude al
expect 'beta.txt' "$zq" cat --exclude alpha.txt "$quoted" b
expect 'beta.txt' "$zq" t --exclude = alpha.txt "$quoted" b
expect "$work/in/alpha.txt" "$zq" create --exclude "$work/in/alph"
# -T and --files-from take a file, the list, and no operand.
expect "$work/in/alpha.txt" "$zq" c x.zq -T "$work/in/alph"
expect "$work/in/alpha.txt" "$zq" c x.zq --files-from = "$work/in/alph"
expect '--files-from|--follow-links|--force' "$zq" create --f
expect '--null' "$zq" c --n
expect '--exclude' "$zq" test --ex
expect '--json' "$zq" info --j
expect '' "$zq" create x.zq --as "$work/in/al"
expect "$work/in/alpha.txt" "$zq" create x.zq --as a "$work/in/alph"
expect '--recursive' "$zq" create --rec
expect '--keep' "$zq" x --k
# help completes the commands, once.
expect 'test' "$zq" help te
expect '' "$zq" help test te
expect 'help' "$zq" he
# Global option, alias, -C's argument skipped, names already given left out.
expect 'alpine.txt|beta.txt|two\ words.txt' "$zq" -q x -C "$work/out dir" --force "$quoted" alpha.txt ''
expect 'beta.txt' "$zq" extract --directory = "$work" "$quoted" b
# The thread count of -j and --jobs is no operand.
expect 'beta.txt' "$zq" extract -j 4 "$quoted" b
expect 'beta.txt' "$zq" x --jobs = 4 "$quoted" b
expect '--jobs' "$zq" test --jo
# Nor is the size of --spool-limit.
expect 'beta.txt' "$zq" x --spool-limit 8M "$quoted" b
expect 'beta.txt' "$zq" test --spool-limit = 8M "$quoted" b
expect '--spool-limit' "$zq" test --sp
# The directory of -C: directories only.
expect "$work/out dir" "$zq" extract -C "$work/ou"
expect "$work/out dir" "$zq" extract --directory = "$work/ou"
# The editing commands: delete and rename's OLD take entry names, add and
# merge files; rename's NEW is the user's own.
expect 'alpha.txt|alpine.txt' "$zq" delete "$quoted" al
expect 'alpine.txt' "$zq" d --verify "$quoted" alpha.txt al
expect 'beta.txt' "$zq" rename "$quoted" b
expect '' "$zq" rename "$quoted" beta.txt b
expect "$work/in/alpha.txt" "$zq" add "$quoted" "$work/in/alph"
expect "$work/in/alpha.txt" "$zq" merge out.zq "$work/in/alph"
expect '--keep-first' "$zq" merge --k
expect '--force' "$zq" a --forc
expect 'delete' "$zq" help del
# export and import: their options, export's formats (its --format takes
# the next word), files for both operands.
expect 'export|extract' "$zq" ex
expect '--digest' "$zq" test --d
expect '--format' "$zq" export --form
expect 'tar.gz|tar.xz|tar.zst' "$zq" export --format = tar.
expect "$work/in/alpha.txt" "$zq" export --format zip "$quoted" "$work/in/alph"
expect "$work/in/alpha.txt" "$zq" import "$work/in/alph"
# recover: DAMAGED and OUT are files, so is the file of --report, and
# --partial takes a directory; nothing after OUT.
expect '--partial' "$zq" recover --p
expect '--report' "$zq" recover -q --re
expect '--force' "$zq" recover --fo
expect "$work/in/alpha.txt" "$zq" recover "$quoted" "$work/in/alph"
expect "$work/in/alpha.txt" "$zq" recover "$quoted" out.zq --report "$work/in/alph"
expect "$work/out dir" "$zq" recover --partial "$work/ou"
expect "$work/out dir" "$zq" recover --partial = "$work/ou"
expect "$work/in/alpha.txt" "$zq" recover --partial "$work" "$work/in/alph"
expect '' "$zq" recover "$quoted" out.zq "$work/in/alph"
expect 'recover' "$zq" help rec
# No archive of that name: no names, and no error on the terminal.
expect '' "$zq" cat "$work/missing.zq" a

# What zq's tables say: each command offers every option it takes and no
# other, and so do the words before the command; the option words that take
# an argument are the ones whose next word is no operand.
sorted() { printf '%s\n' "$@" | LC_ALL=C sort | paste -sd '|'; }
table=$("$dump") || exit 1
arguments=()
all_options=()
while read -r kind context rest; do
  read -ra words <<<"$rest"
  case $kind in
    commands) expect "$(sorted "$context" "${words[@]}")" "$zq" '' ;;
    options)
      all_options+=("${words[@]}")
      if [[ $context == - ]]; then
        expect "$(sorted "${words[@]}")" "$zq" -
      else
        expect "$(sorted "${words[@]}")" "$zq" "$context" -
      fi
      ;;
    arguments) arguments=("$context" "${words[@]}") ;;
  esac
done <<<"$table"
((${#arguments[@]} > 0 && ${#all_options[@]} > 0)) || {
  echo "FAILED: no options from $dump"
  exit 1
}
# Where the option's argument is taken for the archive, the word after it is
# the archive, completed from the files about; else it is the first NAME.
mkdir -p "$work/about"
: >"$work/about/only-file"
names='alpha.txt|alpine.txt|beta.txt|two\ words.txt'
cd "$work/about" || exit 1
for word in $(printf '%s\n' "${all_options[@]}" | LC_ALL=C sort -u); do
  want=$names
  [[ " ${arguments[*]} " == *" $word "* ]] && want=only-file
  expect "$want" "$zq" list "$word" "$quoted" ''
done
cd - >/dev/null || exit 1

if ((failures > 0)); then
  exit 1
fi
echo "all completions as expected"
