# bash completion for zq(1), the zqwin32 archive tool.
#
# Installed as share/bash-completion/completions/zq, where bash-completion
# loads it the first time zq is completed; it can also be sourced by hand.
# It needs nothing of bash-completion itself.
#
# Completes the commands, each command's options, the archive (any file:
# archives may sit inside other files), the files of "create" and of its
# -T list, the files of "export" and "import", the formats of "export
# --format", the directory of "extract -C", the command of "help", the
# files of "add" and the archives of "merge", the files of "recover" and
# its --report, the directory of its --partial, and the entry names of
# "list", "cat", "extract", "test" (as NAMEs and after --exclude), "delete"
# and the old name of "rename", which it reads from "zq list ARCHIVE" run
# with the zq on the command line (not for "-" or /dev/stdin, standard
# input, which completion must not read).
#
# The commands, the options of each and the options that take an argument
# are those of zq's tables (tools/zq/commands/option_table.cpp and
# command_table.cpp); the completion's test checks the lists here against
# them.

# Sets REPLY to the word as the shell will pass it, for the forms people
# type while completing: backslash escapes and 'single' or "double" quoted
# parts (an unclosed quote counts as closed).
_zq_dequote() {
  local word=$1 c quote='' i
  REPLY=''
  for ((i = 0; i < ${#word}; i++)); do
    c=${word:i:1}
    if [[ -n $quote ]]; then
      if [[ $c == "$quote" ]]; then
        quote=''
      elif [[ $quote == '"' && $c == "\\" ]]; then
        ((i++))
        REPLY+=${word:i:1}
      else
        REPLY+=$c
      fi
    elif [[ $c == "'" || $c == '"' ]]; then
      quote=$c
    elif [[ $c == "\\" ]]; then
      ((i++))
      REPLY+=${word:i:1}
    else
      REPLY+=$c
    fi
  done
}

# Prints the entry names of every archive in the file $2, one a line, as
# zq $1 lists them. The text listing is parsed rather than --json, which
# would need a JSON reader: the name is everything after the CRC column,
# and the heading and "-- archive N" lines do not match.
_zq_entry_names() {
  local line re='^ *[0-9]+ +[0-9]+ +[^ ]+% +[0-9]+ +[0-9]+  [0-9A-F]{4}  (.+)$'
  while IFS= read -r line; do
    [[ $line =~ $re ]] && printf '%s\n' "${BASH_REMATCH[1]}"
  done < <("$1" list -- "$2" 2>/dev/null)
}

_zq() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=''
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local before_prev=''
  ((COMP_CWORD > 1)) && before_prev=${COMP_WORDS[COMP_CWORD - 2]}
  COMPREPLY=()

  # bash splits "--directory=DIR" at the "=" into three words.
  if [[ $cur == = && ($prev == --directory || $prev == --as || $prev == --exclude || $prev == --files-from ||
    $prev == --format || $prev == --report || $prev == --partial) ]]; then
    before_prev=$prev
    prev=$cur
    cur=''
  fi

  # The words before the cursor: global options, the command, then its
  # options and operands. -C, --directory, --as, -j, --jobs, -T,
  # --files-from, --exclude, --format, --spool-limit, --report and --partial
  # take the next word (bash splits "--jobs=N" at the "=" as it splits
  # "--directory=DIR").
  local i word command='' options_end='' operands=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -z $command ]]; then
      [[ $word == -* ]] || command=$word
    elif [[ -z $options_end && $word == -- ]]; then
      options_end=1
    elif [[ -z $options_end && $word == -?* ]]; then
      case $word in
        --directory | --as | --jobs | --exclude | --files-from | --format | --spool-limit | --report | --partial)
          if [[ ${COMP_WORDS[i + 1]-} == = ]]; then ((i += 2)); else ((i++)); fi
          ;;
        --*) ;;
        *C | *j | *T) ((i++)) ;;
      esac
    else
      _zq_dequote "$word"
      operands+=("$REPLY")
    fi
  done

  local options
  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      options='-q --quiet -h --help -V --version'
    else
      options='create list extract cat test info add delete rename merge export import recover help'
    fi
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi

  case $command in
    c) command='create' ;;
    l) command='list' ;;
    x) command='extract' ;;
    p) command='cat' ;;
    t) command='test' ;;
    a) command='add' ;;
    d) command='delete' ;;
  esac

  # The name that --as gives is the user's own.
  [[ -z $options_end && ($prev == --as || ($prev == = && $before_prev == --as)) ]] && return
  # The argument of an option, or an operand.
  local argument_of=''
  if [[ -z $options_end ]]; then
    case $prev in
      --exclude | --files-from) argument_of=$prev ;;
      -T | -[!-]*T) [[ $command == create ]] && argument_of=--files-from ;;
      =) [[ $before_prev == --exclude || $before_prev == --files-from ]] && argument_of=$before_prev ;;
    esac
  fi

  if [[ $command == help ]]; then
    ((${#operands[@]} == 0)) && mapfile -t COMPREPLY < <(compgen -W 'create list extract cat test info add delete rename merge export import recover' -- "$cur")
    return
  fi

  # export's formats.
  if [[ $command == export && -z $options_end ]] &&
    [[ $prev == --format || ($prev == = && $before_prev == --format) ]]; then
    mapfile -t COMPREPLY < <(compgen -W 'tar tar.gz tar.xz tar.zst zip' -- "$cur")
    return
  fi

  if [[ -z $options_end ]] &&
    [[ ($command == extract && ($prev == -C || $prev == --directory || $prev == -[!-]*C ||
      ($prev == = && $before_prev == --directory))) ||
      ($command == recover && ($prev == --partial || ($prev == = && $before_prev == --partial))) ]]; then
    _zq_dequote "$cur"
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -d -- "$REPLY")
    return
  fi

  if [[ -z $argument_of && -z $options_end && $cur == -* ]]; then
    options='-q --quiet -h --help'
    case $command in
      create) options+=' -v --verbose -r --recursive -L --follow-links --as --shorten -j --jobs -f --force --exclude -T --files-from --null' ;;
      list) options+=' --json --digest --exclude' ;;
      extract) options+=' -C --directory -f --force -k --keep -v --verbose -j --jobs --spool-limit --ebcdic --crlf --fixed-lines --exclude' ;;
      test) options+=' -j --jobs --spool-limit --digest --exclude' ;;
      cat) options+=' --ebcdic --crlf --fixed-lines --exclude' ;;
      info) options+=' --json' ;;
      add) options+=' -f --force -r --recursive -L --follow-links --as --shorten --verify' ;;
      delete | rename) options+=' --verify' ;;
      merge) options+=' -f --force --keep-first --verify' ;;
      export) options+=' --format --no-manifest -f --force -v --verbose --ebcdic --crlf --fixed-lines' ;;
      import) options+=' --shorten --no-manifest -f --force -v --verbose' ;;
      recover) options+=' -f --force --report --partial' ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi

  local count=${#operands[@]}
  # A file: the archive, the FILEs of create and add, the archives of merge,
  # the operands of export and import, recover's OUT and --report, the list
  # of -T, and the patterns of create's --exclude, which are matched against
  # files.
  local files=''
  if [[ -n $argument_of ]]; then
    [[ $argument_of == --files-from || $command == create ]] && files=1
  elif ((count == 0)) || [[ $command == create || $command == add || $command == merge || $command == export ||
    $command == import || ($command == recover && $count == 1) ]] ||
    [[ $command == recover && ($prev == --report || ($prev == = && $before_prev == --report)) ]]; then
    files=1
  fi
  if [[ -n $files ]]; then
    _zq_dequote "$cur"
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$REPLY")
    return
  fi
  [[ $command == list || $command == cat || $command == extract || $command == test ||
    $command == delete || ($command == rename && $count == 1) ]] || return
  # The patterns of --exclude are entry names of the archive given, once it
  # is given.
  ((count > 0)) || return
  [[ ${operands[0]} == - || ${operands[0]} == /dev/stdin || ${operands[0]} == /dev/fd/0 ]] && return

  # The zq being completed, so that a build tree's zq reads its own
  # archives; a bare name is looked up in PATH.
  _zq_dequote "${COMP_WORDS[0]}"
  local zq=$REPLY archive=${operands[0]}
  # The words hold a typed "~/" unexpanded; the shell would expand it.
  # shellcheck disable=SC2088
  [[ $zq == "~/"* ]] && zq=$HOME/${zq#"~/"}
  # shellcheck disable=SC2088
  [[ $archive == "~/"* ]] && archive=$HOME/${archive#"~/"}
  [[ $zq == */* ]] || zq=$(type -P "$zq") || return
  [[ -x $zq ]] || return

  _zq_dequote "$cur"
  local prefix=$REPLY name quoted
  # Names already on the line, and those a second archive in the file
  # repeats, are offered once or not at all.
  local -A taken=()
  for name in "${operands[@]:1}"; do taken[$name]=1; done
  while IFS= read -r name; do
    [[ $name == "$prefix"* && -z ${taken[$name]-} ]] || continue
    taken[$name]=1
    printf -v quoted '%q' "$name"
    COMPREPLY+=("$quoted")
  done < <(_zq_entry_names "$zq" "$archive")
}

complete -F _zq zq
