#!/usr/bin/env bash
# Builds flipbook.exe and picdump.exe with MinGW-w64 and runs, under Wine, the
# end-to-end tests that drive the programs. Each case runs the Linux build and
# the Windows build on the same inputs, each in its own copy of the same
# folder, and compares exit status, standard output, standard error and the
# file written byte for byte; the cases where Windows must differ (the
# system's error texts, file identity, the console) say what they expect.
#
#   scripts/test-windows.sh
#
# Installs the cross compiler and Wine when they are missing. Wine runs without
# a display, with its prefix in build-windows/wine.
#
# Not run here: the GoogleTest suites, which link the modules into Linux test
# programs (the codec's, the command line's and the writer's own tests need
# GoogleTest and giflib built for Windows, and the codec's uses a GNU stream
# of its own); the robustness suite (a full disk is /dev/full, few file
# descriptors ulimit, memory wait4: Linux facilities); the pseudo-terminal
# suite, whose console case is done here with script(1) instead; and the
# packaging suite (bash completion, manual pages with man, the install tree and
# the Debian package), which concerns Linux installs only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh g++ cmake make g++-mingw-w64-x86-64-posix wine64 groff-base bsdutils unzip python3 nlohmann-json3-dev \
    zlib1g-dev libz-mingw-w64-dev

echo "=== build (Linux reference)"
cmake -S . -B build >/dev/null
cmake --build build -j2 --target flipbook picdump >/dev/null
echo "=== build-windows"
cmake -S . -B build-windows --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-windows -j2

export WINEDEBUG=-all WINEPREFIX=$root/build-windows/wine WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "=== wineboot (a new Wine prefix)"
    time wineboot -i >/dev/null 2>&1
    # wineboot returns while the new prefix is still being set up; a program
    # started then can die without a word. Wait until Wine has gone quiet.
    wineserver -w
fi

linux_flipbook=$root/build/flipbook
linux_picdump=$root/build/picdump
windows_flipbook=$root/build-windows/flipbook.exe
windows_picdump=$root/build-windows/picdump.exe

work=$root/build-windows/test
rm -rf "$work"
mkdir -p "$work/inputs"
failures=0
cases=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The inputs, copied into each run's folder: the examples, single-image frames
# from the corpus, and hand-made files.
cp examples/*.gif examples/bounce.txt "$work/inputs/"
mkdir "$work/inputs/examples"
cp examples/*.gif "$work/inputs/examples/"
cp tests/data/corpus/peterdn/static_nontransparent.gif "$work/inputs/plain.gif"
cp tests/data/corpus/peterdn/static_transparent.gif "$work/inputs/transparent.gif"
cp examples/ball.gif "$work/inputs/ñandú 日本.gif"
printf -- '-o "salida ü.gif"\n-d 10:20\nsky.gif\n"ñandú 日本.gif"\n' > "$work/inputs/parámetros.txt"
printf -- '-o crlf.gif\r\n-d 5*2\r\nsky.gif ball.gif\r\n' > "$work/inputs/crlf.txt"
cp tests/data/encoders/*.gif "$work/inputs/"
cp tests/data/animations/gifsicle-o2.gif "$work/inputs/anim.gif"
cp tests/data/corpus/peterdn/animated_loop.gif "$work/inputs/loop.gif"
# One parameter-file line far past any fixed line buffer: 600 delays, then the frames.
{ printf -- '-o long.gif -d 7'; for _ in $(seq 599); do printf ':%d' 9; done
  printf ' -x 0*600 -u 2'; for _ in $(seq 300); do printf ' sky.gif ball.gif'; done; } > "$work/inputs/long.txt"
python3 - "$work/inputs" <<'EOF'
import sys
folder = sys.argv[1]
screen = b'GIF89a' + bytes([2, 0, 2, 0, 0x80, 0, 0]) + bytes([0, 0, 0, 255, 255, 255])
# Image data and a comment holding carriage returns, newlines and Ctrl-Z, which
# a stream in text mode would change or stop at.
image = bytes([0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 6, 0x0D, 0x0A, 0x1A, 0x0A, 0x0D, 0x84, 0])
comment = bytes([0x21, 0xFE, 6]) + b'a\r\nb\x1a\n' + bytes([0])
open(folder + '/lines.gif', 'wb').write(screen + comment + image + b';')
# Control characters in a comment: escaped on a console, unchanged elsewhere.
control = bytes([0x21, 0xFE, 8]) + b'a\x1b[31mb\x07' + bytes([0])
open(folder + '/control.gif', 'wb').write(screen + control + b';')
EOF

# run_once FOLDER RESULT COMMAND...: runs the command in the folder, into
# RESULT.out, RESULT.err and RESULT.status.
run_once() {
    local dir=$1 result=$2
    shift 2
    (cd "$dir" && set +e && "$@" > "$result.out" 2> "$result.err"; echo $? > "$result.status")
}

# run_case NAME OUTPUT PROGRAM ARGUMENTS...: runs PROGRAM (flipbook or picdump)
# with the arguments in a fresh copy of the inputs, once each build, and
# compares status, both streams and the file OUTPUT ("-" for none).
run_case() {
    local name=$1 output=$2 program=$3
    shift 3
    cases=$((cases + 1))
    local build
    for build in linux windows; do
        local dir=$work/$cases.$build
        cp -r "$work/inputs" "$dir"
        local binary=$linux_flipbook
        [ "$program" = picdump ] && binary=$linux_picdump
        if [ "$build" = windows ]; then
            binary=$windows_flipbook
            [ "$program" = picdump ] && binary=$windows_picdump
            binary="wine $binary"
        fi
        run_once "$dir" "$work/$cases.$build" $binary "$@"
        # Both programs say why on every failure, so a failed run that printed
        # nothing is Wine failing to start the program: run it once more, from
        # a fresh copy, and say so.
        if [ "$build" = windows ] && [ "$(cat "$work/$cases.windows.status")" != 0 ] &&
            [ ! -s "$work/$cases.windows.out" ] && [ ! -s "$work/$cases.windows.err" ]; then
            echo "note: $name: Wine ended the program without a word; run again"
            rm -rf "$dir"
            cp -r "$work/inputs" "$dir"
            run_once "$dir" "$work/$cases.windows" $binary "$@"
        fi
    done
    local left=$work/$cases.linux right=$work/$cases.windows
    # The system's reason after a file that could not be opened is in each
    # system's own words ("No such file or directory", "The system cannot find
    # the file specified."): it is compared apart, by its presence.
    local side
    for side in "$left" "$right"; do
        sed -E 's/^(ERROR: cannot open .*): [^:]+$/\1: (reason)/' "$side.err" > "$side.err.plain"
        mv "$side.err.plain" "$side.err"
    done
    local part
    for part in status out err; do
        cmp -s "$left.$part" "$right.$part" || fail "$name: $part differs: $(diff "$left.$part" "$right.$part" | head -5)"
    done
    if [ "$output" != - ]; then
        [ -f "$left/$output" ] || fail "$name: the Linux build wrote no $output"
        cmp -s "$left/$output" "$right/$output" || fail "$name: $output differs"
    fi
}

echo "=== picdump: the corpus, hand-made files, and files cut short"
# One run over all of them: Wine takes a while to start a program. The corpus
# is read from beside the runs' folders, not copied into each.
cp -r tests/data/corpus "$work/corpus"
mapfile -t corpus < <(cd "$work" && find corpus -name '*.gif' | sort)
run_case "picdump, the corpus" - picdump "${corpus[@]/#/../}"
mkdir "$work/inputs/odd"
cp fuzz/corpus/fuzz_picdump/*.gif "$work/inputs/odd/"
mapfile -t odd < <(cd "$work/inputs" && find odd -name '*.gif' | sort)
run_case "picdump, odd files" - picdump "${odd[@]}"
for cut in 5 13 20 40 200; do
    head -c "$cut" examples/bounce.gif > "$work/inputs/cut$cut.gif"
done
run_case "picdump, files cut short" - picdump cut5.gif cut13.gif cut20.gif cut40.gif cut200.gif
run_case "picdump, line ends and Ctrl-Z pass unchanged" - picdump lines.gif
run_case "picdump, control characters into a pipe" - picdump control.gif
run_case "picdump, a missing file" - picdump missing.gif bounce.gif
run_case "picdump, no file" - picdump
run_case "picdump --check, the corpus" - picdump --check "${corpus[@]/#/../}"
run_case "picdump --json, the corpus" - picdump --json "${corpus[@]/#/../}"
run_case "picdump --check --json, odd files and files cut short" - picdump --check --json "${odd[@]}" \
    cut5.gif cut13.gif cut20.gif cut40.gif cut200.gif lines.gif control.gif
run_case "picdump --check, odd files" - picdump --check "${odd[@]}"
run_case "picdump --check --json, a UTF-8 name" - picdump --json "ñandú 日本.gif" --check
run_case "picdump --frames, the corpus" - picdump --frames "${corpus[@]/#/../}"
# The page byte for byte: the same pictures from the same zlib, the same
# temporary copy of a pipe's bytes.
run_case "picdump --html, animations, a file cut short and a UTF-8 name" - picdump --html bounce.gif cut200.gif \
    ../corpus/peterdn/animated_transparent_frame_restoreprev_loop.gif "ñandú 日本.gif"

echo "=== flipbook: outputs byte for byte"
run_case "flipbook, the example parameter file" examples/bounce.gif flipbook @bounce.txt
run_case "flipbook, timings, palettes, loop" hop.gif flipbook -o hop.gif -d 100:5*4:40 -n 0 -l 2-6 \
    sky.gif ball.gif ball.gif ball.gif ball.gif squash.gif
run_case "flipbook, positions and disposal" hop.gif flipbook -o hop.gif -x 0:8:24 -y 0:40:20 -r 1:3*2 -l 2-3 \
    sky.gif ball.gif squash.gif
run_case "flipbook, comment, user input, palette frame, background, summary" out.gif flipbook -v -o out.gif \
    -c "a comment" -u 1,3 -g 2 -b 3 -n 5 sky.gif plain.gif transparent.gif
run_case "flipbook, default output name" flipbook.gif flipbook ball.gif squash.gif
run_case "flipbook, image data with line ends and Ctrl-Z" lines_out.gif flipbook -o lines_out.gif lines.gif lines.gif
run_case "flipbook, parameter file with CRLF line ends" crlf.gif flipbook @crlf.txt
run_case "flipbook, UTF-8 names in arguments" "salida é.gif" flipbook -o "salida é.gif" sky.gif "ñandú 日本.gif"
run_case "flipbook, UTF-8 names in a parameter file" "salida ü.gif" flipbook "@parámetros.txt"
run_case "picdump, a UTF-8 name" - picdump "ñandú 日本.gif"
run_case "flipbook, a parameter line of 5,000 characters" long.gif flipbook @long.txt
run_case "flipbook, frames from real encoders, with both warnings" enc.gif flipbook -o enc.gif im-sky.gif \
    im-ball-profile.gif pillow-ball.gif ffmpeg-ball.gif gifsicle-anim.gif gifsicle-anim.gif
run_case "flipbook, images taken from animations: re-timed, reversed, joined" anims.gif flipbook -o anims.gif \
    -d '20*' "anim.gif[*]" "anim.gif[8-1]" "loop.gif[2,4]" sky.gif
# The squeeze reads the run's animation back from a scratch file of the
# platform's, twice: the same bytes on both systems.
run_case "flipbook --squeeze, an edit read back from its scratch file" squeezed.gif flipbook -v --squeeze \
    -o squeezed.gif "anim.gif[-1-1]" "loop.gif[*]"
run_case "flipbook, a selection beyond the last image" - flipbook "anim.gif[9]"
run_case "flipbook, a selection that is none" - flipbook -o none.gif "anim.gif[2-x]"
run_case "flipbook --help" - flipbook --help
run_case "flipbook --version from a parameter file" - flipbook -o none.gif @long.txt --version
run_case "picdump --help" - picdump --help
run_case "picdump --version" - picdump bounce.gif --version

echo "=== flipbook: failures"
run_case "flipbook, no arguments" - flipbook
run_case "flipbook, help" - flipbook -h
run_case "flipbook, a bad option" - flipbook -q sky.gif
run_case "flipbook, no frames" - flipbook -o none.gif
run_case "flipbook, a missing frame" - flipbook -o out.gif sky.gif missing.gif
run_case "flipbook, a negative position" - flipbook -o out.gif -x -3 sky.gif
run_case "flipbook, an edge beyond 65535" - flipbook -o out.gif -x 65530 sky.gif
run_case "flipbook, a frame that is not a GIF" - flipbook -o out.gif bounce.txt

# kept_whole FILE: after the last case, FILE is in both builds' folders as it
# was among the inputs, and no new file of the run is left beside it.
kept_whole() {
    local file=$1 build
    for build in linux windows; do
        local dir=$work/$cases.$build
        cmp -s "$dir/$file" "$work/inputs/$file" || fail "case $cases: $build changed $file"
        local left
        left=$(cd "$dir" && find . -maxdepth 1 -name '.*' ! -name . | tr '\n' ' ')
        [ -z "$left" ] || fail "case $cases: $build left $left"
    done
}
echo "=== flipbook: a failed run leaves the output as it was"
printf 'an earlier animation' > "$work/inputs/kept.gif"
head -c 400 examples/bounce.gif > "$work/inputs/cut400.gif"
run_case "flipbook, a missing last frame" kept.gif flipbook -o kept.gif sky.gif ball.gif missing.gif
kept_whole kept.gif
run_case "flipbook, a frame cut short" kept.gif flipbook -o kept.gif sky.gif cut400.gif
kept_whole kept.gif
run_case "flipbook, a frame that is not a GIF, after others" kept.gif flipbook -o kept.gif sky.gif ball.gif bounce.txt
kept_whole kept.gif

# The system's description of a parameter file that cannot be opened: the
# Windows text (Wine's wording or Windows's own), never the C library's.
windows_text() {
    local name=$1 argument=$2
    shift 2
    cases=$((cases + 1))
    local dir=$work/$cases.windows
    cp -r "$work/inputs" "$dir"
    local err status
    err=$(cd "$dir" && wine "$windows_flipbook" "$argument" 2>&1 >/dev/null) && status=0 || status=$?
    [ "$status" = 1 ] || fail "$name: status $status"
    local text
    for text in "$@"; do
        [ "$err" = "${argument#@}: $text" ] && return
    done
    fail "$name: \"$err\""
}
echo "=== flipbook: the system's error texts"
windows_text "a missing parameter file" @missing.txt "File not found." "The system cannot find the file specified."
# A folder is named as one, as on other systems, where Windows itself says only that access is denied.
windows_text "a folder as parameter file" @examples "Is a directory"

# A folder as the output: the Windows text after the name.
cases=$((cases + 1))
dir=$work/$cases.windows
cp -r "$work/inputs" "$dir"
err=$(cd "$dir" && wine "$windows_flipbook" -o examples sky.gif 2>&1 >/dev/null) && status=0 || status=$?
case "$err" in
"ERROR: cannot open examples: Is a directory"$'\n'"ERROR: output file examples was not written") ;;
*) fail "a folder as the output: status $status, \"$err\"" ;;
esac

echo "=== picdump: a folder"
# A folder is refused as a file on both systems, with the system's reason.
cases=$((cases + 1))
# A file that cannot be opened fails the run.
status=0
(cd "$work/inputs" && wine "$windows_picdump" examples > "$work/folder.out" 2> "$work/folder.err") || status=$?
[ "$status" = 1 ] || fail "picdump, a folder: status $status"
[ ! -s "$work/folder.out" ] && [[ "$(cat "$work/folder.err")" == "ERROR: cannot open examples: "?* ]] ||
    fail "picdump, a folder: $(cat "$work/folder.out" "$work/folder.err")"

echo "=== flipbook: the output is one of the sources, under another name"
# Each spelling names frame 2 (ball.gif); flipbook must refuse and leave it unchanged.
same_file() {
    local output=$1
    cases=$((cases + 1))
    local dir=$work/$cases.windows
    cp -r "$work/inputs" "$dir"
    ln "$dir/ball.gif" "$dir/hardlink.gif"
    local err status
    err=$(cd "$dir" && wine "$windows_flipbook" -d '10*' -o "$output" sky.gif ball.gif 2>&1 >/dev/null) && status=0 ||
        status=$?
    [ "$status" = 1 ] && [ "$err" = "ERROR: output file $output is source frame 2 (ball.gif)"$'\n'"ERROR: output file $output was not written" ] ||
        fail "same file $output: status $status, \"$err\""
    cmp -s "$dir/ball.gif" examples/ball.gif || fail "same file $output: the source was changed"
}
for spelling in 'ball.gif' 'BALL.GIF' 'Ball.Gif' '.\ball.gif' './ball.gif' 'examples\..\ball.gif' \
    'examples/../BALL.gif' 'hardlink.gif'; do
    same_file "$spelling"
done
# An output that exists and is another file is overwritten: files are told
# apart, not all taken for one (st_ino is 0 for every file there).
run_case "flipbook, an existing output that is not a source" squash.gif flipbook -o squash.gif sky.gif ball.gif
# Replaced whole, through a new file moved over it, with nothing left beside it.
for build in linux windows; do
    cmp -s "$work/$cases.$build/squash.gif" "$work/inputs/squash.gif" && fail "$build did not replace squash.gif"
    left=$(cd "$work/$cases.$build" && find . -maxdepth 1 -name '.*' ! -name . | tr '\n' ' ')
    [ -z "$left" ] || fail "replacing squash.gif: $build left $left"
done

echo "=== flipbook: outputs that stay what they are"
# "-" is standard output, written where it stands; the summary then goes to
# standard error.
run_case "flipbook, -o - with the summary" - flipbook -v -d '10*' -o - sky.gif ball.gif
cases=$((cases + 1))
(cd "$work/inputs" && wine "$windows_flipbook" -d '10*' -o- sky.gif ball.gif | cat > "$work/piped.windows.gif") ||
    fail "-o- into a pipe: status $?"
(cd "$work/inputs" && "$linux_flipbook" -d '10*' -o- sky.gif ball.gif | cat > "$work/piped.linux.gif")
cmp -s "$work/piped.linux.gif" "$work/piped.windows.gif" || fail "-o- into a pipe: the animations differ"
# An animation re-timed in place, through a new file that replaces it.
run_case "flipbook, an animation re-timed in place" anim.gif flipbook -o anim.gif -d '5*' 'anim.gif[*]'
kept_whole sky.gif
# A hard-linked output is written over in place: both names see the new animation.
cases=$((cases + 1))
for build in linux windows; do
    dir=$work/$cases.$build
    cp -r "$work/inputs" "$dir"
    ln "$dir/kept.gif" "$dir/other.gif"
    binary=$linux_flipbook
    [ "$build" = windows ] && binary="wine $windows_flipbook"
    (cd "$dir" && $binary -d '10*' -o kept.gif sky.gif ball.gif 2>/dev/null) || fail "hard link: $build failed"
    cmp -s "$dir/kept.gif" "$dir/other.gif" || fail "hard link: $build split the names"
    cmp -s "$dir/kept.gif" "$work/inputs/kept.gif" && fail "hard link: $build did not write the output"
done
cmp -s "$work/$cases.linux/kept.gif" "$work/$cases.windows/kept.gif" || fail "hard link: the animations differ"
# A read-only file is refused with the system's text (root writes it on Linux).
cases=$((cases + 1))
dir=$work/$cases.windows
cp -r "$work/inputs" "$dir"
chmod 444 "$dir/kept.gif"
err=$(cd "$dir" && wine "$windows_flipbook" -o kept.gif sky.gif 2>&1 >/dev/null) && status=0 || status=$?
case "$err" in
"ERROR: cannot write kept.gif: Access denied."$'\n'"ERROR: output file kept.gif was not written" | \
    "ERROR: cannot write kept.gif: Access is denied."$'\n'"ERROR: output file kept.gif was not written") ;;
*) fail "read-only output: status $status, \"$err\"" ;;
esac
cmp -s "$dir/kept.gif" "$work/inputs/kept.gif" || fail "read-only output: changed"

echo "=== picdump on a console"
# A pseudo-terminal makes Wine give the program a console; the console draws
# the text with its own escape sequences, which are taken out before looking,
# and may move the cursor over blanks instead of writing them, so blanks are
# not compared. The console shows the UTF-8 name whole, escapes the control
# characters, and keeps the error message between the two reports.
cases=$((cases + 1))
# The missing file makes the status 1, which script(1) passes on.
console=$(cd "$work/inputs" && { LANG=C.UTF-8 script -qec "wine $windows_picdump control.gif missing.gif 'ñandú 日本.gif'" /dev/null || true; } |
    sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g; s/\x1b[()][A-Z0-9]//g' | tr -d '\r ' | grep -a -E '^(\|filename|\|text|ERROR)')
# The reason that follows the missing file's name is the system's own.
console=$(printf '%s\n' "$console" | sed 's/^\(ERROR:cannotopenmissing\.gif\):..*$/\1: (reason)/')
expected='|filename:control.gif
|text:a\x1b[31mb\x07
ERROR:cannotopenmissing.gif: (reason)
|filename:ñandú日本.gif'
[ "$console" = "$expected" ] || fail "picdump on a console: $console"

echo "=== the Windows package"
# Only system libraries: the C and C++ run-time libraries are linked in.
for program in "$windows_flipbook" "$windows_picdump"; do
    imports=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
    [ "$imports" = "KERNEL32.DLL MSVCRT.DLL SHELL32.DLL " ] || fail "$(basename "$program") loads $imports"
done
rm -f build-windows/flipbook-1.0-win64.zip
(cd build-windows && cpack -G ZIP >/dev/null)
package=$work/package
unzip -q build-windows/flipbook-1.0-win64.zip -d "$package"
listing=$(cd "$package" && find . -type f | sort | tr '\n' ' ')
expected="./flipbook-1.0-win64/CHANGELOG.md ./flipbook-1.0-win64/LICENSE ./flipbook-1.0-win64/README.md \
./flipbook-1.0-win64/docs/benchmarks.md ./flipbook-1.0-win64/docs/picdump-page.png ./flipbook-1.0-win64/docs/picdump.schema.json ./flipbook-1.0-win64/examples/ball.gif ./flipbook-1.0-win64/examples/bounce.gif ./flipbook-1.0-win64/examples/bounce.txt \
./flipbook-1.0-win64/examples/make_frames.py ./flipbook-1.0-win64/examples/sky.gif ./flipbook-1.0-win64/examples/squash.gif \
./flipbook-1.0-win64/flipbook.exe ./flipbook-1.0-win64/man/flipbook.txt ./flipbook-1.0-win64/man/picdump.txt \
./flipbook-1.0-win64/picdump.exe "
[ "$listing" = "$expected" ] || fail "package: $listing"
grep -q "^SYNOPSIS" "$package/flipbook-1.0-win64/man/flipbook.txt" || fail "package: flipbook.txt is not a rendered manual page"
# The README's example, run from the unpacked folder.
(cd "$package/flipbook-1.0-win64" && wine flipbook.exe '@examples\bounce.txt' -o again.gif >/dev/null 2>&1) ||
    fail "package: flipbook.exe @examples\\bounce.txt failed"
cmp -s "$package/flipbook-1.0-win64/again.gif" examples/bounce.gif || fail "package: the example animation differs"

echo "windows: $cases cases, $failures failed"
((failures == 0))
