# The bash completion engine of oeshost and softoes-util. The build puts a
# copy of it in front of each program's table (completion/<program>.bash),
# so that each installed completion file stands alone.
#
# A table holds one line per command: the command's words, a colon, its
# options. An option that takes a value ends in "=", and what follows the
# "=" says how to complete the value: the values it takes (a,b,c), @file,
# @dir, @env (the name of an environment variable), or nothing when no value
# can be guessed. The line that starts with ":" holds the program's own
# options; "-h" and "--help" go without saying. docs/man/check_docs.py holds
# each table to the program's --help.

# The options of `command` in `table` ("" for the program's own).
_oes_options_of() {
  local table=$1 command=$2 line
  while IFS= read -r line; do
    if [[ $line == "$command:"* ]]; then
      printf '%s\n' "${line#"$command:"}"
      return
    fi
  done <<<"$table"
}

# The words that may follow `command` ("" at the start): its subcommands.
_oes_commands_after() {
  local table=$1 command=$2 line key rest
  local -a found=()
  while IFS= read -r line; do
    key=${line%%:*}
    [[ -z $key || $line != *:* ]] && continue
    if [[ -z $command ]]; then
      found+=("${key%% *}")
    elif [[ $key == "$command "* ]]; then
      rest=${key#"$command "}
      found+=("${rest%% *}")
    fi
  done <<<"$table"
  printf '%s\n' "${found[@]}" | sort -u
}

# How `option` takes its value among `options`: prints what it completes with
# after the "=" and succeeds when the option takes a value.
_oes_value_kind() {
  local option=$1 word
  shift
  for word in $*; do
    if [[ $word == "$option="* ]]; then
      printf '%s' "${word#*=}"
      return 0
    fi
  done
  return 1
}

# Completes COMP_WORDS[COMP_CWORD] of a program with `table`; with
# `anywhere` 1 the program's own options also come after the command.
_oes_complete() {
  local table=$1 anywhere=$2
  # bash splits "--out=F" at "=": put such words back together.
  local -a words=()
  local i word
  for ((i = 1; i <= COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    local last=$((${#words[@]} - 1))
    if ((last >= 0)) && [[ ($word == "=" && ${words[last]} == --* && ${words[last]} != *=*) ||
      (${COMP_WORDS[i - 1]} == "=" && ${words[last]} == *=) ]]; then
      words[last]+=$word
    else
      words+=("$word")
    fi
  done
  local cur=${words[${#words[@]} - 1]}

  local globals command="" options expect=""
  globals=$(_oes_options_of "$table" "")
  for word in "${words[@]:0:${#words[@]}-1}"; do
    if [[ -n $expect ]]; then
      expect=""
      continue
    fi
    [[ -n $command ]] && options="$globals $(_oes_options_of "$table" "$command")" || options=$globals
    case $word in
      --*=*) ;;
      -*) _oes_value_kind "$word" $options >/dev/null && expect=$word ;;
      *)
        if _oes_commands_after "$table" "$command" | grep -qxF -- "$word"; then
          command="${command:+$command }$word"
        fi
        ;;
    esac
  done

  if [[ -z $command ]]; then
    options=$globals
  elif [[ $anywhere == 1 ]]; then
    options="$globals $(_oes_options_of "$table" "$command")"
  else
    options=$(_oes_options_of "$table" "$command")
  fi

  local kind value=$cur
  if [[ -n $expect ]]; then
    kind=$(_oes_value_kind "$expect" $options)
  elif [[ $cur == --*=* ]]; then
    kind=$(_oes_value_kind "${cur%%=*}" $options) || kind=""
    value=${cur#*=}
  elif [[ $cur == -* ]]; then
    local -a names=(--help)
    for word in $options; do
      names+=("${word%%=*}")
    done
    mapfile -t COMPREPLY < <(compgen -W "${names[*]}" -- "$cur")
    return
  else
    local after
    after=$(_oes_commands_after "$table" "$command")
    if [[ -n $after ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$after" -- "$cur")
    else
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return
  fi

  case $kind in
    @file)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$value")
      ;;
    @dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$value")
      ;;
    @env) mapfile -t COMPREPLY < <(compgen -e -- "$value") ;;
    "") COMPREPLY=() ;;
    *) mapfile -t COMPREPLY < <(compgen -W "${kind//,/ }" -- "$value") ;;
  esac
}
