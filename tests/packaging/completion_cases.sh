# Shared by the completion tests that run zsh, fish or bash on a completion
# file: arguments SHELL COMPLETION_FILE PROGRAM, a folder of files to complete
# in (the current folder afterwards), and the check of a table of cases.
# Sourced after `set -uo pipefail`; the caller defines complete_lines, which
# prints "== LINE" and then an "offer: WORD" line for each offer (and
# "error: TEXT" for anything the shell complained of), for every line given.
shell=$1
completion=$(realpath "$2")
program=$(realpath "$3")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/failures.sh"
mkdir "$work/files" && cd "$work/files" || exit 1

# What the shell printed for one line.
section_of() {
    awk -v line="== $1" '$0 == line { on = 1; next } /^== / { on = 0 } on' "$work/out"
}

# The offers for one line, sorted on one line; a folder's "/" and zsh's
# quoting of blanks left out, so that the shells give the same words.
offers_of() {
    section_of "$1" | sed -n 's/^offer: //p' | sed -e 's/\\ / /g' -e 's,/$,,' | sort -u | paste -sd' '
}

# Completes the line of every case "LINE|EXPECTED OFFERS" given, keeps what
# the shell printed in $work/out, and fails each case whose offers differ,
# and the shell's complaints.
check_cases() {
    local entry line expected got lines=()
    for entry in "$@"; do lines+=("${entry%%|*}"); done
    complete_lines "${lines[@]}" >"$work/out"
    for entry in "$@"; do
        line=${entry%%|*}
        expected=${entry#*|}
        got=$(offers_of "$line")
        [[ $got == "$expected" ]] || fail "$shell, '$line': expected '$expected', got '$got'"
    done
    grep -q '^error: ' "$work/out" && fail "$shell reported errors:" "$(grep '^error: ' "$work/out")"
}
