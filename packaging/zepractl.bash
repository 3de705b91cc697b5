# bash completion for zepractl. The subcommands and options are asked of the
# installed zepractl itself, so they are always the ones it has.

_zepractl_words() {
  # Options (long and short) of "zepractl [SUB] --help", or the subcommand names.
  local what=$1; shift
  case $what in
    subcommands)
      "$@" --help 2>/dev/null | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }' ;;
    options)
      "$@" --help 2>/dev/null | grep -oE '(^|[ ,])--?[A-Za-z0-9][-A-Za-z0-9]*' | tr -d ' ,' ;;
  esac
}

_zepractl() {
  local cur prev words cword
  _init_completion || return

  local prog=${words[0]} sub="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -*) ;;
      *) sub=${words[i]}; break ;;
    esac
  done

  # Arguments that name files or devices.
  case $prev in
    -o|--output|--report|--junit|--csv|--config)
      _filedir; return ;;
    --logs)
      _filedir -d; return ;;
    --group)
      COMPREPLY=($(compgen -W "controller motor accelerator revise battery start" -- "$cur")); return ;;
    --device)
      local nodes
      nodes=$(compgen -G '/dev/hidraw*')
      COMPREPLY=($(compgen -W "$nodes" -- "$cur")); return ;;
  esac

  if [[ -z $sub ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$(_zepractl_words options "$prog")" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$(_zepractl_words subcommands "$prog")" -- "$cur"))
    fi
    return
  fi

  # "zepractl log" has subcommands of its own.
  if [[ $sub == log ]]; then
    local logsub=""
    for ((i = i + 1; i < cword; i++)); do
      case ${words[i]} in
        -*) ;;
        *) logsub=${words[i]}; break ;;
      esac
    done
    if [[ -z $logsub ]]; then
      COMPREPLY=($(compgen -W "$(_zepractl_words subcommands "$prog" log)" -- "$cur"))
    elif [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "$(_zepractl_words options "$prog" log "$logsub")" -- "$cur"))
    fi
    return
  fi

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(_zepractl_words options "$prog" "$sub")" -- "$cur"))
    return
  fi
  case $sub in
    read)
      COMPREPLY=($(compgen -W "controller motor accelerator revise battery start" -- "$cur")) ;;
    list|status) ;;
    *) _filedir ;;
  esac
} && complete -F _zepractl zepractl
