#!/usr/bin/env bash
# The manual pages render without a warning, have their sections, and agree
# with the programs: every option of the help text has an entry in
# flipbook(1), and the sample report in picdump(1) is what picdump prints.
# Usage: man_pages.sh SOURCE_DIR FLIPBOOK PICDUMP
set -uo pipefail
source_dir=$1
flipbook=$2
picdump=$3
export LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/failures.sh"

declare -A sections=(
    [flipbook]="NAME|SYNOPSIS|DESCRIPTION|OPTIONS|VALUE LISTS|FRAME SETS|PARAMETER FILES|OUTPUT|EXIT STATUS|EXAMPLES"
    [picdump]="NAME|SYNOPSIS|DESCRIPTION|THE REPORT|SAMPLE|EXIT STATUS|EXAMPLES"
)
for page in flipbook picdump; do
    file=$source_dir/man/$page.1
    man --warnings -l "$file" >"$work/$page.txt" 2>"$work/$page.err"
    status=$?
    [[ $status -eq 0 ]] || fail "$page.1: man exited with $status"
    [[ -s $work/$page.err ]] && fail "$page.1 renders with warnings:" "$(cat "$work/$page.err")"
    IFS='|' read -ra wanted <<<"${sections[$page]}"
    for section in "${wanted[@]}"; do
        grep -qx "$section" "$work/$page.txt" || fail "$page.1 has no section $section"
    done
done

# Each option of the help text opens an entry of its own in OPTIONS.
letters=$("$flipbook" -h | sed -n 's/^  -\([a-z]\) .*/\1/p')
[[ -n $letters ]] || fail "no options found in the help text of flipbook"
for letter in $letters; do
    grep -Eq "^ {7}-$letter( |\$)" "$work/flipbook.txt" || fail "flipbook.1 has no entry for -$letter"
done

# Both pages list --help and --version and say how a file of that name is reached.
for page in flipbook picdump; do
    for word in --help --version ./--help; do
        grep -q -- "$word" "$work/$page.txt" || fail "$page.1 does not mention $word"
    done
done

# The sample is the start of picdump's report of the example animation. It is
# taken from the page's source, where "\-" and "\e" stand for "-" and "\".
sample=$(sed -n '/^\.EX$/,/^\.EE$/p' "$source_dir/man/picdump.1" | sed -n '/^+\\- GIF HEADER/,/^\\&\./p' |
    sed -e '$d' -e 's/\\-/-/g' -e 's/\\e/\\/g')
report=$(cd "$source_dir/examples" && "$picdump" bounce.gif)
[[ -n $sample ]] || fail "picdump.1 has no sample report"
[[ $report == "$sample"* ]] || fail "the sample in picdump.1 is not the start of: picdump examples/bounce.gif" \
    "$(diff <(echo "$sample") <(echo "$report" | head -n "$(echo "$sample" | wc -l)"))"

echo "man pages: $failures failed"
((failures == 0))
