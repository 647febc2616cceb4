#!/usr/bin/env bash
# picdump's time and peak memory on files that hold very many problems or a
# very long text, beside a small file: one million graphic controls before one
# image (a double-graphic-control warning each) under --check --json, and a
# comment of 64 MB under --json, each also at a quarter of the size to show
# that time grows in proportion. With a second picdump (an older build), both
# are run on every file, side by side.
# Usage: bench/flat_memory.sh PICDUMP [OTHER_PICDUMP]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 PICDUMP [OTHER_PICDUMP]" >&2; exit 2; }
# The runs start in a folder of their own: names are made absolute first.
builds=()
for build in "$@"; do
    [ -x "$build" ] || { echo "$0: $build is not a program" >&2; exit 2; }
    builds+=("$(cd "$(dirname "$build")" && pwd)/$(basename "$build")")
done
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

python3 - "$data" <<'PY'
import sys
folder = sys.argv[1]
screen = b"GIF89a" + bytes([2, 0, 2, 0, 0x80, 0, 0]) + bytes(6)
image = b"\x2c" + bytes(4) + bytes([1, 0, 1, 0, 0]) + bytes([2, 2, 0x44, 0x01, 0])
control = b"\x21\xf9\x04\x00\x0a\x00\x00\x00"
def chain(size):
    whole, rest = divmod(size, 255)
    return (b"\xff" + b"a" * 255) * whole + (bytes([rest]) + b"a" * rest if rest else b"") + b"\0"
files = {
    "small.gif": screen + control + image + b"\x3b",
    "controls_250k.gif": screen + control * 250000 + image + b"\x3b",
    "controls_1m.gif": screen + control * 1000000 + image + b"\x3b",
    "comment_16mb.gif": screen + b"\x21\xfe" + chain(16 << 20) + image + b"\x3b",
    "comment_64mb.gif": screen + b"\x21\xfe" + chain(64 << 20) + image + b"\x3b",
}
for name, data in files.items():
    with open(f"{folder}/{name}", "wb") as f:
        f.write(data)
PY

run() {  # picdump, options, file: seconds and peak KiB
    /usr/bin/time -f "%e s %M KiB" "$@" > /dev/null 2> "$data/time" || true
    tail -n 1 "$data/time"
}

printf '%-42s' "file and options"
for build in "${builds[@]}"; do printf ' | %-22s' "$build"; done
echo
for row in "--check --json small.gif" "--check --json controls_250k.gif" "--check --json controls_1m.gif" \
           "--json small.gif" "--json comment_16mb.gif" "--json comment_64mb.gif"; do
    printf '%-42s' "$row"
    for build in "${builds[@]}"; do
        # shellcheck disable=SC2086
        printf ' | %-22s' "$(cd "$data" && run "$build" $row)"
    done
    echo
done
