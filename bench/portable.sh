#!/usr/bin/env bash
# The cost of the portable stream path (FLIPBOOK_PORTABLE_IO=ON: plain C stdio
# only) against the fast path of the GNU C library, on the benchmark's cases
# (a) and (c), in instructions counted by callgrind. Instruction counts stay
# the same on a busy machine, where wall times do not.
#
#   bench/portable.sh
#
# Uses and makes the workloads of bench/run.sh (BENCH_DATA, default
# build-release/bench-data).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh g++ cmake make libgif-dev valgrind

for variant in fast portable; do
    option=OFF
    [ "$variant" = portable ] && option=ON
    cmake -S . -B "build-release-$variant" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DFLIPBOOK_PORTABLE_IO=$option >/dev/null
    cmake --build "build-release-$variant" -j2 --target flipbook >/dev/null
done
cmake -S bench -B build-release/bench-tools -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release/bench-tools >/dev/null

make_frames=$root/build-release/bench-tools/make_frames
data=${BENCH_DATA:-$root/build-release/bench-data}
mkdir -p "$data"
cd "$data"
source "$root/bench/workloads.sh"
workload a 800 600 200 1
workload c 4 4 100000 3
write_case_c_parameters

# Instructions of one flipbook run under callgrind.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
mapfile -t a_files < a.list
for case in a c; do
    if [ "$case" = a ]; then
        arguments=(-o "out_a.gif" "${a_files[@]}")
    else
        arguments=(@c.txt)
    fi
    fast=$(instructions "$root/build-release-fast/flipbook" "${arguments[@]}")
    portable=$(instructions "$root/build-release-portable/flipbook" "${arguments[@]}")
    awk -v c="$case" -v f="$fast" -v p="$portable" \
        'BEGIN {printf "case (%s): fast %.1f M instructions, portable %.1f M, portable / fast %.2f\n", c, f / 1e6, p / 1e6, p / f}'
done
