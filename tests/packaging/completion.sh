#!/usr/bin/env bash
# The bash completion of flipbook: what it offers for each kind of word.
# Usage: completion.sh COMPLETION_FILE FLIPBOOK
set -uo pipefail
export LC_ALL=C
completion=$1
flipbook=$2

# compopt works only inside a completion that readline started.
compopt() { :; }
# shellcheck source=/dev/null
source "$completion"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch a.gif b.gif list.txt "two words.gif"
mkdir frames

failures=0

# Cuts a command line into words as bash does for a completion: at blanks,
# with ":" and "@" words of their own.
split_words() {
    local line=$1 word="" c k
    words=()
    for ((k = 0; k < ${#line}; k++)); do
        c=${line:k:1}
        case $c in
            " ") [[ -n $word ]] && words+=("$word"); word="" ;;
            : | @) [[ -n $word ]] && words+=("$word"); words+=("$c"); word="" ;;
            *) word+=$c ;;
        esac
    done
    if [[ -n $word || $line == *" " ]]; then
        words+=("$word")
    fi
}

# Completes the last word of a command line and prints the offers sorted, on
# one line.
offers() {
    split_words "$1"
    COMP_LINE=$1
    COMP_POINT=${#1}
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _flipbook
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}

# The option letters offered must be exactly those of the help text (its
# examples name some twice).
help_letters=$("$flipbook" -h | sed -n 's/^  \(-[a-z]\) .*/\1/p' | sort -u | paste -sd' ')
[[ -n $help_letters ]] || { echo "FAIL: no options found in the help text"; exit 1; }

# words of the command line (the last one is being completed) | expected offers
cases=(
    "flipbook -|$help_letters"
    "flipbook -o|-o"
    "flipbook --|--allow-growth --clear --help --offset --speed --squeeze --stills --version"
    "flipbook -v --v|--version"
    "flipbook -o |a.gif b.gif frames/ list.txt two words.gif"
    "flipbook -o a|a.gif"
    "flipbook -v -o fr|frames/"
    "flipbook @|@a.gif @b.gif @frames/ @list.txt @two\\ words.gif"
    "flipbook @li|@list.txt"
    "flipbook @tw|@two\\ words.gif"
    "flipbook a.gif |a.gif b.gif frames/ list.txt two words.gif"
    "flipbook -c hello b|b.gif"
    "flipbook -d |"
    "flipbook -l 2|"
    "flipbook -d 10:6*4:|"
    "flipbook -x 0:2|"
    "flipbook -d 10:6 a|a.gif"
    "flipbook @list.txt -o |a.gif b.gif frames/ list.txt two words.gif"
    "flipbook -o @|@a.gif @b.gif @frames/ @list.txt @two\\ words.gif"
    "flipbook -d 20* a.gif[|a.gif\\[\\*\\]"
    "flipbook 'a.gif[|'a.gif[*]'"
    "flipbook none.gif[|"
    "flipbook -o a.gif[|"
)
for entry in "${cases[@]}"; do
    line=${entry%%|*}
    expected=${entry#*|}
    got=$(offers "$line")
    if [[ $got != "$expected" ]]; then
        echo "FAIL: '$line': expected '$expected', got '$got'"
        failures=$((failures + 1))
    fi
done

echo "${#cases[@]} cases, $failures failed"
((failures == 0))
