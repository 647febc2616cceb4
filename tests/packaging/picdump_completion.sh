#!/usr/bin/env bash
# The completions of picdump in bash, zsh and fish, each run by its shell:
# the options of the help text after "-", GIF files and folders otherwise.
# Usage: picdump_completion.sh bash|zsh|fish COMPLETION_FILE PICDUMP
set -uo pipefail
export LC_ALL=C.UTF-8
source "$(dirname "$0")/completion_cases.sh"
picdump=$program
touch a.gif B.GIF list.txt "two words.gif"
mkdir frames && touch frames/x.gif

# Prints "== LINE" and then an "offer: WORD" line for each offer.
complete_lines() {
    local line
    case $shell in
        bash)
            for line in "$@"; do
                echo "== $line"
                # The words as bash cuts them: at blanks (no "@" or ":" here).
                bash -c 'compopt() { :; }; source "$1"; COMP_WORDS=($2); [[ $2 == *" " ]] && COMP_WORDS+=("");
                    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _picdump; printf "offer: %s\n" "${COMPREPLY[@]}"' \
                    bash "$completion" "$line" 2>&1 | grep -v '^offer: $'
            done
            ;;
        zsh) zsh -f "$here/zsh_offers.zsh" "$(dirname "$completion")" "$@" ;;
        fish)
            for line in "$@"; do
                echo "== $line"
                fish -N -c 'source $argv[1]; complete -C $argv[2]' "$completion" "$line" 2>&1 |
                    awk -F'\t' '{ print "offer: " $1 }'
            done
            ;;
    esac
}

# The long options of the help text, which the completion must offer.
options=$("$picdump" --help | sed -n 's/^  \(--[a-z-]*\)\([ =].*\)\{0,1\}$/\1/p' | sort | paste -sd' ')
[[ $options == "--check --frames --help --html --json --picture-limit --version" ]] ||
    fail "the help text lists the options '$options'"

# bash offers the limit with its equals sign, and no blank after it.
offered=$options
[[ $shell == bash ]] && offered=${options/--picture-limit/--picture-limit=}

# command line (the last word is being completed) | expected offers
cases=(
    "picdump -|$offered"
    "picdump --j|--json"
    "picdump --check --|$offered"
    "picdump |B.GIF a.gif frames two words.gif"
    "picdump --check t|two words.gif"
    "picdump --json a.gif fr|frames"
    "picdump frames/|frames/x.gif"
    "picdump l|"
)
# zsh offers an option once, and every file when no GIF file matches.
if [[ $shell == zsh ]]; then
    cases[2]="picdump --check --|--json"
    cases[7]="picdump l|list.txt"
fi

check_cases "${cases[@]}"

echo "$shell completion of picdump: ${#cases[@]} cases, $failures failed"
((failures == 0))
