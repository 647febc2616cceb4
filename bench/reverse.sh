#!/usr/bin/env bash
# Reverses of long animations: the time and peak memory of `flipbook` reversing
# ffmpeg's test pattern of 200, 1,600 and 10,000 images of 160x120, and of 1,600
# images of 400x400, whose kept pictures are the largest part of its memory.
# The planner keeps a fixed number of states of a source's play, so memory
# stays flat while the images decoded per image grow slowly with their count.
#
#   bench/reverse.sh
#
# Environment: BENCH_DATA (workload folder, default build-release/bench-data).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh g++ cmake make ffmpeg time

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release -j2 --target flipbook >/dev/null

flipbook=$root/build-release/flipbook
data=${BENCH_DATA:-$root/build-release/bench-data}
mkdir -p "$data"
cd "$data"

for spec in 200:160x120 1600:160x120 10000:160x120 1600:400x400; do
    frames=${spec%%:*} size=${spec#*:}
    in=reverse_${frames}_$size.gif
    [ -s "$in" ] || ffmpeg -loglevel error -f lavfi -i "testsrc=size=$size:rate=25" -frames:v "$frames" "$in"
    /usr/bin/time -f '%e %M' -o reverse.time "$flipbook" --allow-growth -o reverse_out.gif "$in[-1-1]" 2>/dev/null
    read -r seconds kilobytes < reverse.time
    printf '%6d images of %-8s %10d bytes: reversed in %6.2f s, peak memory %6.1f MB, output %d bytes\n' \
        "$frames" "$size" "$(stat -c %s "$in")" "$seconds" "$(echo "$kilobytes / 1024" | bc -l)" \
        "$(stat -c %s reverse_out.gif)"
done
