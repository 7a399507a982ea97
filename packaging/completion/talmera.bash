# bash completion for talmera(1): the commands, their options and the options' values. The
# options and their values are read from the program's own help (talmera COMMAND --help), so
# they are always those of the talmera that runs.

# The commands of program $1 as its help lists them, "help" among them.
_talmera_commands()
{
    "$1" --help 2>/dev/null | sed -n -E 's/^  ([a-z]+)  +.*/\1/p'
}

# The options of command $2 of program $1 as its help lists them, one a line: the long
# name, the value's name and the one-letter form, separated by tabs (the last two may be
# empty).
# An option's row has two spaces or more before its help; a wrapped line of a help's text
# that begins with an option's name has one.
_talmera_option_rows()
{
    "$1" "$2" --help 2>/dev/null |
        sed -n -E 's/^  (-([[:alnum:]]), |    )(--[[:alnum:]-]+)( ([^ ]+))?(  .*)?$/\3\t\5\t\2/p'
}

_talmera()
{
    local cur prev words cword split
    _init_completion -s || return

    local program=${words[0]}
    local commands
    commands=$(_talmera_commands "$program")
    # The common options may stand before the command.
    local i command=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --bbs | -b | --users | -u) ((i++)) ;;
            -*) ;;
            *)
                command=${words[i]}
                break
                ;;
        esac
    done

    if [[ -z $command ]]; then
        case $prev in
            --bbs | -b)
                _filedir -d
                return
                ;;
            --users | -u)
                _filedir
                return
                ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--bbs --users --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi
    if [[ $command == help ]]; then
        ((cword == i + 1)) && COMPREPLY=($(compgen -W "${commands//help/}" -- "$cur"))
        return
    fi

    local rows
    rows=$(_talmera_option_rows "$program" "$command") || return
    [[ -n $rows ]] || return

    # The value of the option before the cursor, as its help names it.
    local value
    value=$(awk -F '\t' -v name="$prev" '$1 == name || "-" $3 == name { print $2 }' <<<"$rows")
    # log show's formats are not its list's.
    if [[ $command == log && $value == *\|* && " ${words[*]:i:cword-i} " == *" show "* ]]; then
        value=text\|json
    fi
    if [[ -n $value ]]; then
        case $value in
            DIR) _filedir -d ;;
            FILE) _filedir ;;
            MODE:FLAGS)
                COMPREPLY=($(compgen -W "give: take: exactly:" -- "$cur"))
                compopt -o nospace
                ;;
            *\|*) COMPREPLY=($(compgen -W "${value//|/ }" -- "$cur")) ;;
        esac
        return
    fi
    [[ $split == true ]] && return

    if [[ $cur == -* || -z $cur ]]; then
        COMPREPLY=($(compgen -W "$(cut -f 1 <<<"$rows")" -- "$cur"))
    fi
} &&
    complete -F _talmera talmera
