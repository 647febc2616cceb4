# bash completion for flipbook
#
# Completes the option letters, the long options (--speed, --offset, --clear, --stills, --squeeze, --allow-growth, --help,
# --version); file names after -o and for every other word
# that is not an option's value; parameter files after "@"; and "anim.gif[" to the selection of
# every image, "anim.gif[*]", quoted, since brackets are patterns to the shell.

# Offers the names that begin with $2, each with $1 in front of it.
_flipbook_files() {
    local name
    local IFS=$'\n'
    for name in $(compgen -f -- "$2"); do
        [[ -d $name ]] && name+=/
        if [[ -n $1 ]]; then
            # Readline quotes only the names it completes itself.
            printf -v name '%q' "$name"
        fi
        COMPREPLY+=("$1$name")
    done
    # A folder is a step on the way to a file: no blank after it.
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]]; then
        compopt -o nospace
    fi
}

_flipbook() {
    COMPREPLY=()

    # bash cuts words at "@" and ":" as well as at blanks, but the text that a
    # completion replaces begins at the "@": take the word as typed.
    local typed=${COMP_LINE:0:COMP_POINT}
    typed=${typed##*[[:blank:]]}
    if [[ $typed == @* ]]; then
        _flipbook_files "@" "${typed#@}"
        return 0
    fi

    # A value list such as 10:6*4 arrives in pieces cut at ":"; the option it
    # belongs to stands before the first piece.
    local i=$((COMP_CWORD - 1))
    while ((i > 1)) && [[ ${COMP_WORDS[i]} == : || ${COMP_WORDS[i + 1]} == : ]]; do
        ((i--))
    done
    local prev=""
    ((i >= 0)) && prev=${COMP_WORDS[i]}
    local cur=${COMP_WORDS[COMP_CWORD]}

    case $prev in
        -b | -c | -d | -g | -l | -n | -r | -u | -x | -y | --speed | --offset)
            # A number, a list or a comment: nothing to offer.
            return 0
            ;;
    esac
    if [[ $prev != -o && $cur == --* ]]; then
        COMPREPLY=($(compgen -W "--allow-growth --clear --help --offset --speed --squeeze --stills --version" -- "$cur"))
        return 0
    fi
    if [[ $prev != -o && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "-b -c -d -g -h -l -n -o -r -u -v -x -y" -- "$cur"))
        return 0
    fi
    # An opening bracket after the name of a file starts a selection of its images.
    if [[ $prev != -o && $cur == *\[ ]]; then
        local quote="" name=${cur%\[}
        if [[ $name == [\'\"]* ]]; then
            quote=${name:0:1}
            name=${name:1}
        fi
        if [[ -f $name ]]; then
            if [[ -n $quote ]]; then
                COMPREPLY=("$quote$name[*]$quote")
            else
                printf -v 'COMPREPLY[0]' '%q' "$name[*]"
            fi
            return 0
        fi
    fi
    compopt -o filenames
    _flipbook_files "" "$cur"
    return 0
}

complete -F _flipbook flipbook
