#!/usr/bin/env bash
# The common edits of every animation in a folder (its subfolders too), as
# sizes beside the source's: a cut from the second image, the reverse, every
# other image and the middle image alone. Prints one line per animation and
# edit with the ratio of the bytes, and that ratio without the comment
# extension that flipbook writes into every output (about 75 bytes, which
# alone doubles a source of that size), and marks the edits over twice the
# source's bytes.
# Files that flipbook refuses or that hold fewer than two images are skipped.
#
#   bench/corpus_edits.sh FOLDER [FLIPBOOK]
#
# FLIPBOOK defaults to build-release/flipbook, which is built when missing;
# picdump (beside it) counts the images.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

folder=${1:?usage: bench/corpus_edits.sh FOLDER [FLIPBOOK]}
flipbook=${2:-$root/build-release/flipbook}
if [ ! -x "$flipbook" ]; then
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build build-release -j2 --target flipbook picdump >/dev/null
fi
picdump=$(dirname "$flipbook")/picdump
[ -x "$picdump" ] || cmake --build "$(dirname "$flipbook")" -j2 --target picdump >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

over=0
checked=0
printf '%-66s %-12s %9s %9s %6s %9s\n' file edit source output ratio "no credit"
while IFS= read -r -d '' file; do
    images=$("$picdump" --frames "$file" 2>/dev/null | awk 'NR > 1 && $1 ~ /^[0-9]+$/' | wc -l || true)
    [ "$images" -ge 2 ] || continue
    source_bytes=$(stat -c %s "$file")
    middle=$(((images + 1) / 2))
    for edit in cut reverse every-other single; do
        case $edit in
            cut) selection="[2-$images]" ;;
            reverse) selection="[-1-1]" ;;
            every-other) selection="[*:2]" ;;
            single) selection="[$middle]" ;;
        esac
        if ! "$flipbook" --allow-growth -o "$out/edit.gif" "$file$selection" >/dev/null 2>"$out/err.txt"; then
            printf '%-66s %-12s %9d %9s %6s %9s  (%s)\n' "${file#"$folder"/}" "$edit" "$source_bytes" - - - \
                "$(head -1 "$out/err.txt")"
            continue
        fi
        bytes=$(stat -c %s "$out/edit.gif")
        ratio=$(awk -v a="$bytes" -v b="$source_bytes" 'BEGIN { printf "%.2f", a / b }')
        # The comment extension: introducer, label, length, text, terminator.
        credit=$("$picdump" "$out/edit.gif" | sed -n 's/^| *text: \(flipbook V.*\)$/\1/p' | head -1)
        credit_bytes=$((${#credit} > 0 ? ${#credit} + 4 : 0))
        bare=$(awk -v a="$((bytes - credit_bytes))" -v b="$source_bytes" 'BEGIN { printf "%.2f", a / b }')
        mark=""
        if awk -v a="$bytes" -v b="$source_bytes" 'BEGIN { exit !(a > 2 * b) }'; then
            mark="  over 2x"
            over=$((over + 1))
        fi
        checked=$((checked + 1))
        printf '%-66s %-12s %9d %9d %6s %9s%s\n' "${file#"$folder"/}" "$edit" "$source_bytes" "$bytes" "$ratio" "$bare" \
            "$mark"
    done
done < <(find "$folder" -type f -name '*.gif' -print0 | sort -z)
echo
echo "$checked edits, $over over twice their source's bytes"
