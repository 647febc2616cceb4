#!/usr/bin/env bash
# The normal build (g++, libstdc++) against the portable one (clang, libc++:
# cmake/clang-libcxx.cmake, the shape of a BSD or macOS build), both Release
# and both on the one I/O path there is, side by side on the benchmark's cases
# (a) to (d) and the re-time of (f): wall time in interleaved rounds, then
# instructions counted by callgrind, which stay the same on a busy machine
# where wall times do not.
#
#   bench/portable.sh
#
# Each round times both builds on every case with hyperfine, in the opposite
# order to the round before, so that a load that drifts reaches both alike;
# the medians are taken over the runs of every round.
# Environment: BENCH_DATA (workload folder, default build-release/bench-data),
# BENCH_ROUNDS (rounds, default 6), BENCH_RUNS (timed runs per build, case and
# round, default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh g++ cmake make libgif-dev valgrind hyperfine jq clang libc++-dev libc++abi-dev

cmake -S . -B build-release-fast -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFLIPBOOK_STATIC_CXX_RUNTIME=ON >/dev/null
cmake -S . -B build-release-portable --toolchain cmake/clang-libcxx.cmake -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF >/dev/null
for variant in fast portable; do
    cmake --build "build-release-$variant" -j2 --target flipbook picdump >/dev/null
done
cmake -S bench -B build-release/bench-tools -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release/bench-tools >/dev/null

make_frames=$root/build-release/bench-tools/make_frames
data=${BENCH_DATA:-$root/build-release/bench-data}
rounds=${BENCH_ROUNDS:-6}
runs=${BENCH_RUNS:-3}
mkdir -p "$data"
cd "$data"
source "$root/bench/workloads.sh"
make_frame_workloads
flipbook=$root/build-release-fast/flipbook write_case_f_animation
a_files=$(tr '\n' ' ' < a.list)
b_files=$(tr '\n' ' ' < b.list)
"$root/build-release-fast/flipbook" -o portable_d.gif $a_files 2>/dev/null

# The command of case $1 for build $2.
command_of() {
    local bin=$root/build-release-$2
    case $1 in
        a) echo "$bin/flipbook -o out_a.gif $a_files" ;;
        b) echo "$bin/flipbook -o out_b.gif $b_files" ;;
        c) echo "$bin/flipbook @c.txt" ;;
        d) echo "$bin/picdump portable_d.gif" ;;
        f) echo "$bin/flipbook -d 20* -o out_f.gif anim_f.gif[*]" ;;
    esac
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f portable_*.json
for round in $(seq "$rounds"); do
    order=(fast portable)
    [ $((round % 2)) -eq 0 ] && order=(portable fast)
    for case in a b c d f; do
        commands=()
        for variant in "${order[@]}"; do commands+=(--command-name "$variant" "$(command_of $case $variant)"); done
        hyperfine --style none --warmup 1 --runs "$runs" --output null --prepare "rm -f out_$case.gif" \
            --export-json "portable_${case}_$round.json" "${commands[@]}" >/dev/null
    done
    echo "round $round of $rounds, load $(cut -d' ' -f1-3 /proc/loadavg)"
done

# Median milliseconds of build $2 over every run of case $1.
median() {
    jq -s --arg name "$2" '[.[].results[] | select(.command == $name) | .times[]] | sort
        | (if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end) * 1000' \
        portable_"$1"_*.json
}
echo "wall time, medians over $rounds rounds of $runs runs:"
for case in a b c d f; do
    fast=$(median $case fast)
    portable=$(median $case portable)
    awk -v c="$case" -v f="$fast" -v p="$portable" \
        'BEGIN {printf "  case (%s): fast %.1f ms, portable %.1f ms, portable / fast %.3f\n", c, f, p, p / f}'
done

# Instructions of one run under callgrind.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
echo "instructions:"
for case in a c d f; do
    read -ra fast_command <<< "$(command_of $case fast)"
    read -ra portable_command <<< "$(command_of $case portable)"
    fast=$(instructions "${fast_command[@]}")
    portable=$(instructions "${portable_command[@]}")
    awk -v c="$case" -v f="$fast" -v p="$portable" \
        'BEGIN {printf "  case (%s): fast %.1f M, portable %.1f M, portable / fast %.2f\n", c, f / 1e6, p / 1e6, p / f}'
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
