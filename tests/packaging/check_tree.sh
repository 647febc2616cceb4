# Shared by the install and package tests: checks an installed tree and runs
# the programs in it as a user would. Sourced; defines check_tree.

# check_tree ROOT PREFIX [ZSH_DIR]: ROOT holds bin/, share/ as installed
# under PREFIX (the installed files name it); the zsh completion is in
# ZSH_DIR, which a Debian package sets (default share/zsh/site-functions), and
# only a Debian package holds the Debian-format copyright and changelog.gz.
check_tree() {
    local root=$1
    local prefix=$2
    local file
    local zsh_dir=${3:-share/zsh/site-functions}
    local doc=$root/share/doc/flipbook
    local debian_docs=(share/doc/flipbook/copyright share/doc/flipbook/changelog.gz)
    for file in "${debian_docs[@]}"; do
        if [[ -n ${3:-} ]]; then
            [[ -f $root/$file ]] || fail "$file is not in the package"
        else
            [[ -e $root/$file ]] && fail "$file, a Debian file, is installed outside a package"
        fi
    done
    for file in bin/flipbook bin/picdump share/man/man1/flipbook.1.gz share/man/man1/picdump.1.gz \
        share/bash-completion/completions/flipbook "$zsh_dir/_flipbook" share/fish/vendor_completions.d/flipbook.fish \
        share/bash-completion/completions/picdump "$zsh_dir/_picdump" share/fish/vendor_completions.d/picdump.fish \
        share/doc/flipbook/README.md share/doc/flipbook/LICENSE \
        share/doc/flipbook/CHANGELOG.md share/doc/flipbook/docs/benchmarks.md share/doc/flipbook/docs/picdump.schema.json \
        share/doc/flipbook/docs/picdump-page.png \
        share/doc/flipbook/examples/bounce.txt share/doc/flipbook/examples/bounce.gif \
        share/doc/flipbook/examples/sky.gif share/doc/flipbook/examples/ball.gif share/doc/flipbook/examples/squash.gif; do
        [[ -f $root/$file ]] || fail "$file is not installed"
    done

    # Every relative link of the installed documents leads to an installed
    # file: the README read from share/doc/flipbook finds what it names.
    local page target
    for page in "$doc"/*.md "$doc"/docs/*.md; do
        while IFS= read -r target; do
            target=${target%%#*}
            [[ -z $target || $target == *:* ]] && continue
            [[ -e $(dirname "$page")/$target ]] || fail "${page#"$doc"/} links to $target, which is not installed"
        done < <(grep -o '\](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/')
    done

    # The manual pages: compressed reproducibly (no name or time stamp), and
    # each page of SEE ALSO installed too.
    local man ref
    for man in "$root"/share/man/man1/*.1.gz; do
        [[ $(od -An -tx1 -j3 -N7 "$man" | tr -d ' ') == 00000000000203 ]] ||
            fail "${man##*/} is not compressed with gzip -9n"
        while read -r ref; do
            [[ -f $root/share/man/man${ref#*.}/$ref.gz ]] || fail "${man##*/} refers to $ref, which is not installed"
        done < <(zcat "$man" | sed -n '/^\.SH SEE ALSO/,/^\.SH/s/^\.BR \([^ ]*\) (\([0-9]\)).*/\1.\2/p')
        [[ -n $(zcat "$man" | sed -n '/^\.SH SEE ALSO/,/^\.SH/s/^\.BR //p') ]] || fail "${man##*/} has no SEE ALSO"
    done
    [[ -x $root/bin/flipbook && -x $root/bin/picdump ]] || fail "the programs are not executable"

    # The installed flipbook rebuilds the example animation from the installed
    # frames and parameter file, byte for byte, run from another folder and
    # writing into it. The parameter file names the frames under PREFIX; a
    # tree unpacked elsewhere (a package) is reached by the same names under ROOT.
    local run
    run=$(mktemp -d)
    grep -q "\"$prefix/share/doc/flipbook/examples/sky.gif\"" "$doc/examples/bounce.txt" ||
        fail "the installed bounce.txt does not name its frames where they are installed"
    sed "s#\"$prefix/#\"$root/#" "$doc/examples/bounce.txt" >"$run/bounce.txt"
    (cd "$run" && "$root/bin/flipbook" @bounce.txt) >"$run/out" 2>"$run/err" ||
        fail "flipbook @bounce.txt failed: $(cat "$run/err")"
    cmp -s "$run/bounce.gif" "$doc/examples/bounce.gif" || fail "the rebuilt example differs from the installed one"

    # The installed picdump reports it: 13 images, ending with the trailer.
    "$root/bin/picdump" "$run/bounce.gif" >"$run/report" 2>"$run/err" || fail "picdump failed"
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
