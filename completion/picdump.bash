# bash completion for picdump
#
# Completes --check, --json, --frames, --html, --picture-limit=, --help and
# --version; GIF files, and folders on the way to them, for every other word.

_picdump() {
    COMPREPLY=()
    local cur=${COMP_WORDS[COMP_CWORD]}
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--check --json --frames --html --picture-limit= --help --version" -- "$cur"))
        # The limit's number follows the equals sign: no blank after it.
        if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
            compopt -o nospace
        fi
        return 0
    fi
    compopt -o filenames
    local name
    local IFS=$'\n'
    for name in $(compgen -f -- "$cur"); do
        if [[ -d $name ]]; then
            COMPREPLY+=("$name/")
        elif [[ $name == *.[gG][iI][fF] ]]; then
            COMPREPLY+=("$name")
        fi
    done
    # A folder is a step on the way to a file: no blank after it.
    if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]]; then
        compopt -o nospace
    fi
    return 0
}

complete -F _picdump picdump
