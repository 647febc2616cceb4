#!/usr/bin/env bash
# Every command line that the README and the manual pages give as an example
# runs as written, in bash and in zsh, in a folder that holds the files the
# examples name and files such as 10fps.gif that an unquoted 10* would match.
# An example run must not fail with an error, be refused by the shell (zsh's
# "no matches found") or have a number misread; a flipbook example must end
# with status 0; and where a document shows what a command prints ("$ command"
# followed by its output), the command prints exactly that.
# Usage: doc_examples.sh SOURCE_DIR FLIPBOOK PICDUMP
set -uo pipefail
source_dir=$1
flipbook=$2
picdump=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/failures.sh"

# The programs by their names, as a user runs them.
mkdir "$work/bin"
ln -s "$flipbook" "$work/bin/flipbook"
ln -s "$picdump" "$work/bin/picdump"
export PATH="$work/bin:$PATH"

# The folder the examples run in.
make_folder() {
    local dir=$1
    mkdir -p "$dir"
    cp -R "$source_dir/examples" "$dir/"
    local frame
    for frame in sky ball squash; do cp "$source_dir/examples/$frame.gif" "$dir/"; done
    for frame in a b c d title; do cp "$source_dir/examples/ball.gif" "$dir/$frame.gif"; done
    for frame in $(seq -w 1 12); do cp "$source_dir/examples/ball.gif" "$dir/f$frame.gif"; done
    # What an unquoted pattern would turn into a frame.
    for frame in 1fps 2fps 10fps 20fps 50fps 100fps 200fps; do cp "$source_dir/examples/ball.gif" "$dir/$frame.gif"; done
    mkdir "$dir/assets" "$dir/images"
    cp "$source_dir/examples/sky.gif" "$dir/assets/"
    cp "$source_dir/examples/sky.gif" "$dir/images/"
    # An animation of 30 images, for the selections.
    local frames=()
    for frame in $(seq 30); do frames+=("$source_dir/examples/ball.gif"); done
    "$flipbook" -o "$dir/anim.gif" -d 5 -n 0 "${frames[@]}" 2>/dev/null || fail "cannot make anim.gif"
}

# Writes the examples into $work/examples.txt, one to a line: "run COMMAND" or
# "show COMMAND", the latter followed by "out LINE" for each line it prints.
# A line that ends in a backslash goes on on the next.
joined='function joined(line, more) {
    while (line ~ /\\$/ && (getline more) > 0) line = substr(line, 1, length(line) - 1) more
    return line
}'
extract() {
    # The README: commands in "sh" blocks, and sessions ("$ command" and its
    # output) in plain ones; a plain block without "$ " is a synopsis.
    awk "$joined"'
        /^```/ { if (open) { open = 0; inside = 0 } else { open = 1; inside = ($0 !~ /bat/); sh = ($0 ~ /sh$/) }
                 shown = 0; next }
        !inside { next }
        /^\$ (flipbook|picdump|head) / { print "show " joined(substr($0, 3)); shown = 1; next }
        shown && !/^\$ / { print "out " $0; next }
        sh && /^(flipbook|picdump) / { print "run " joined($0) }
    ' "$source_dir/README.md"
    # The manual pages: example blocks, with the page's escapes undone.
    local page
    for page in flipbook picdump; do
        sed -n '/^\.EX$/,/^\.EE$/p' "$source_dir/man/$page.1" |
            sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(dq/"/g' -e 's/\\e/\\/g' |
            awk "$joined"'
                /^\.E[XE]$/ { shown = 0; next }
                /^\$ (flipbook|picdump) / { print "show " joined(substr($0, 3)); shown = 1; next }
                shown { print "out " $0; next }
                /^(flipbook|picdump|for f in) / { print "run " joined($0) }
            '
    done
}
# The installed example is run by the install and package tests.
extract | grep -v /usr/share/doc/ >"$work/examples.txt"
count=$(grep -cE '^(run|show) ' "$work/examples.txt")
((count >= 20)) || fail "only $count examples found in the README and the manual pages"

# Runs one example in a shell; judges what it printed.
judge() {
    local shell=$1 dir=$2 kind=$3 command=$4 expected=$5
    local out err status
    out=$(cd "$dir" && "$shell" -c "$command" 2>"$work/err" </dev/null)
    status=$?
    err=$(cat "$work/err")
    if grep -qE 'ERROR|no matches found|not found|unknown option|is not a number|has text after|is outside' \
        "$work/err"; then
        fail "$shell: $command: $err"
    elif [[ $command == flipbook* && $command != *"|"* && $status -ne 0 ]]; then
        fail "$shell: $command: status $status: $err"
    elif [[ $kind == show && $out != "$expected" ]]; then
        fail "$shell: $command prints other than its document shows:" "$(diff <(echo "$expected") <(echo "$out"))"
    fi
}

for shell in bash zsh; do
    if ! command -v "$shell" >/dev/null; then
        echo "$shell not found: the examples are not run in it (scripts/test.sh installs zsh)"
        continue
    fi
    dir=$work/$shell
    make_folder "$dir"
    kind="" command="" expected=""
    flush() {
        [[ -z $command ]] && return
        if [[ $command == *"| jq"* ]] && ! command -v jq >/dev/null; then
            echo "jq not found: not run: $command"
        elif [[ $command == *"| less"* ]] && ! command -v less >/dev/null; then
            echo "less not found: not run: $command"
        else
            judge "$shell" "$dir" "$kind" "$command" "$expected"
        fi
        command=""
    }
    while IFS= read -r line; do
        case $line in
            "out "*)
                [[ -n $expected ]] && expected+=$'\n'
                expected+=${line#out }
                ;;
            *)
                flush
                kind=${line%% *}
                command=${line#* }
                expected=""
                ;;
        esac
    done <"$work/examples.txt"
    flush
done

echo "documented examples: $count, $failures failed"
((failures == 0))
