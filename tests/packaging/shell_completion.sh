#!/usr/bin/env bash
# The zsh or fish completion of flipbook, run by the shell itself: what it
# offers for each kind of word, and that each option comes with a hint.
# Usage: shell_completion.sh zsh|fish COMPLETION_FILE FLIPBOOK
set -uo pipefail
export LC_ALL=C.UTF-8
source "$(dirname "$0")/completion_cases.sh"
flipbook=$program
touch a.gif b.gif list.txt "two words.gif"
mkdir frames

# Prints, for each command line, "== LINE", then "offer: WORD" and
# "hint: TEXT" lines, and "error: TEXT" for anything the shell complained of.
complete_lines() {
    local line
    case $shell in
        zsh) zsh -f "$here/zsh_offers.zsh" "$(dirname "$completion")" "$@" ;;
        fish)
            for line in "$@"; do
                echo "== $line"
                fish -N -c 'source $argv[1]; complete -C $argv[2]' "$completion" "$line" 2>"$work/errors" |
                    awk -F'\t' '{ print "offer: " $1; if (NF > 1) print "hint: " $2 }'
                sed 's/^/error: /' "$work/errors"
            done
            ;;
    esac
}

help_letters=$("$flipbook" -h | sed -n 's/^  \(-[a-z]\) .*/\1/p' | sort | paste -sd' ')
[[ -n $help_letters ]] || { echo "FAIL: no options found in the help text"; exit 1; }
files="a.gif b.gif frames list.txt two words.gif"
# The option words: the letters of the help text and the long options.
long_options="--allow-growth --clear --help --offset --speed --squeeze --stills --version"
options=$(printf '%s\n' $help_letters $long_options | sort -u | paste -sd' ')

# command line (the last word is being completed) | expected offers
cases=(
    "flipbook -|$options"
    "flipbook --|$long_options"
    "flipbook -o |$files"
    "flipbook -o a|a.gif"
    "flipbook -v -o fr|frames"
    "flipbook a.gif |$files"
    "flipbook -c hello b|b.gif"
    "flipbook @|@a.gif @b.gif @frames @list.txt @two words.gif"
    "flipbook @li|@list.txt"
    "flipbook @tw|@two words.gif"
    "flipbook -d |"
    "flipbook -l 2|"
    "flipbook -n |"
    "flipbook -d 10:6*4:|"
    "flipbook -b 3 -x 0:2|"
)
# An opening bracket after the name of a file: the selection of every image,
# as each shell writes it on the line.
case $shell in
    fish) cases+=("flipbook a.gif[|a.gif[*]" "flipbook 'a.gif[|'a.gif[*]" "flipbook none.gif[|") ;;
    zsh) cases+=("flipbook 'a.gif[|a.gif[*]" "flipbook a.gif\\[|a.gif\\[\\*\\]" "flipbook 'none.gif[|") ;;
esac
check_cases "${cases[@]}"

# The hints: fish describes each option letter, zsh tells what a value is.
case $shell in
    fish)
        described=$(section_of "flipbook -" | grep -c '^hint: .')
        [[ $described -eq $(wc -w <<<"$options") ]] || fail "fish describes $described of the options"
        ;;
    zsh)
        for pair in "flipbook -d |delays" "flipbook -l 2|frames" "flipbook -n |loop count"; do
            section_of "${pair%|*}" | grep -q "^hint: ${pair#*|}" ||
                fail "zsh gives no hint '${pair#*|}' after '${pair%|*}'"
        done
        ;;
esac

echo "$shell completion: ${#cases[@]} cases, $failures failed"
((failures == 0))
