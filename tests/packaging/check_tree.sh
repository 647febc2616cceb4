# Shared by the install and package tests: checks an installed tree and runs
# the programs in it as a user would. Sourced; defines check_tree.

# check_tree ROOT: ROOT holds bin/, share/ as installed under a prefix.
check_tree() {
    local root=$1
    local file
    for file in bin/flipbook bin/picdump share/man/man1/flipbook.1 share/man/man1/picdump.1 \
        share/bash-completion/completions/flipbook share/doc/flipbook/README.md share/doc/flipbook/LICENSE \
        share/doc/flipbook/CHANGELOG.md share/doc/flipbook/examples/bounce.txt share/doc/flipbook/examples/bounce.gif \
        share/doc/flipbook/examples/sky.gif share/doc/flipbook/examples/ball.gif share/doc/flipbook/examples/squash.gif; do
        [[ -f $root/$file ]] || fail "$file is not installed"
    done
    [[ -x $root/bin/flipbook && -x $root/bin/picdump ]] || fail "the programs are not executable"

    # The installed flipbook rebuilds the example animation from the installed
    # frames and parameter file, byte for byte.
    local run
    run=$(mktemp -d)
    cp -R "$root/share/doc/flipbook/examples" "$run/"
    rm -f "$run/examples/bounce.gif"
    (cd "$run" && "$root/bin/flipbook" @examples/bounce.txt) >"$run/out" 2>"$run/err" ||
        fail "flipbook @examples/bounce.txt failed: $(cat "$run/err")"
    cmp -s "$run/examples/bounce.gif" "$root/share/doc/flipbook/examples/bounce.gif" ||
        fail "the rebuilt example differs from the installed one"

    # The installed picdump reports it: 13 images, ending with the trailer.
    "$root/bin/picdump" "$run/examples/bounce.gif" >"$run/report" 2>"$run/err" || fail "picdump failed"
    [[ $(grep -c '^+- IMAGE # ' "$run/report") -eq 13 ]] || fail "picdump does not report 13 images"
    [[ -z $(tail -n 1 "$run/report") ]] || fail "picdump's report does not end with the trailer"

    "$root/bin/flipbook" -h >"$run/help" 2>&1
    [[ $? -eq 1 ]] && grep -q '^usage: flipbook' "$run/help" || fail "flipbook -h does not print its help"

    # The installed completion loads and offers the option letters.
    local offered
    offered=$(bash -c 'compopt() { :; }; source "$1"; COMP_LINE="flipbook -"; COMP_POINT=10
        COMP_WORDS=(flipbook -); COMP_CWORD=1; _flipbook; echo "${COMPREPLY[*]}"' _ \
        "$root/share/bash-completion/completions/flipbook")
    [[ $offered == *-o* ]] || fail "the installed completion offers no options: '$offered'"
    rm -rf "$run"
}
