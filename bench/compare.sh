#!/usr/bin/env bash
# Two builds side by side on the benchmark's cases: for each case, whether the
# two outputs are the same bytes, the instructions each build runs in user space
# (callgrind's total), and wall times of runs that alternate between the builds
# (median of BENCH_RUNS, default 5). Takes the workloads of bench/run.sh
# (made here when missing) and examples/bounce.txt.
#
#   bench/compare.sh OLD_BUILD NEW_BUILD
#
# OLD_BUILD and NEW_BUILD are build folders holding flipbook and picdump; the
# workload generator comes from NEW_BUILD/bench-tools (bench/run.sh builds it
# in build-release/bench-tools). Environment: BENCH_DATA (workload folder,
# default build-release/bench-data), BENCH_CASES (default "a b c d f g e"),
# BENCH_REPLACE (1: every counted and timed run replaces the output of the run
# before, which costs the durability work of a replacement; by default each
# run writes a new file).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[ $# -eq 2 ] || { echo "usage: $0 OLD_BUILD NEW_BUILD" >&2; exit 2; }
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
make_frames=$new/bench-tools/make_frames
data=${BENCH_DATA:-$root/build-release/bench-data}
runs=${BENCH_RUNS:-5}
cases=${BENCH_CASES:-a b c d f g e}
mkdir -p "$data"
cd "$data"
flipbook=$new/flipbook  # workloads.sh makes the animation of (f) with it
source "$root/bench/workloads.sh"
make_frame_workloads
write_case_f_animation
[ -s anim_a.gif ] || "$new/flipbook" -o anim_a.gif $(tr '\n' ' ' < a.list)
mkdir -p examples
cp "$root/examples/"*.gif "$root/examples/bounce.txt" examples/

# The command of a case for the build in $1, writing its output to $2.
command_of() {
    local b=$1 out=$2
    case $3 in
    a) echo "$b/flipbook -o $out $(tr '\n' ' ' < a.list)" ;;
    b) echo "$b/flipbook -o $out $(tr '\n' ' ' < b.list)" ;;
    c) sed "s|^-o out_c.gif|-o $out|" c.txt > "$out.txt"; echo "$b/flipbook @$out.txt" ;;
    d) echo "$b/picdump anim_a.gif > $out" ;;
    f) echo "$b/flipbook -d 20* -o $out anim_f.gif[1000-1]" ;;
    g) echo "$b/picdump --check --json anim_a.gif > $out" ;;
    e) sed "s|^-o .*|-o $out|" examples/bounce.txt > "$out.txt"; echo "$b/flipbook @$out.txt" ;;
    esac
}

instructions() {  # command: callgrind's total of instructions run, the shell's included
    valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null sh -c "$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | awk '{t += $1} END {printf "%.0f\n", t}' || true
}

median_ms() { sort -n | awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m}'; }

printf '%-5s %-10s %16s %16s %8s %10s %10s\n' case same "old instr." "new instr." "new/old" "old ms" "new ms"
for c in $cases; do
    old_cmd=$(command_of "$old" "old_$c.out" "$c")
    new_cmd=$(command_of "$new" "new_$c.out" "$c")
    rm -f "old_$c.out" "new_$c.out"
    sh -c "$old_cmd" 2> /dev/null || true
    sh -c "$new_cmd" 2> /dev/null || true
    same=$(cmp -s "old_$c.out" "new_$c.out" && echo identical || echo DIFFERENT)
    fresh() { [ "${BENCH_REPLACE:-0}" = 1 ] || rm -f "old_$c.out" "new_$c.out"; }
    fresh; old_ir=$(instructions "$old_cmd")
    fresh; new_ir=$(instructions "$new_cmd")
    : > "old_$c.ms"
    : > "new_$c.ms"
    for _ in $(seq "$runs"); do
        for side in old new; do
            cmd=$([ $side = old ] && echo "$old_cmd" || echo "$new_cmd")
            fresh
            start=$(date +%s%N)
            sh -c "$cmd" 2> /dev/null || true
            echo $(( ($(date +%s%N) - start) / 1000 )) | awk '{print $1 / 1000}' >> "${side}_$c.ms"
        done
    done
    printf '%-5s %-10s %16s %16s %8s %10s %10s\n' "$c" "$same" "$old_ir" "$new_ir" \
        "$(awk -v a="$new_ir" -v b="$old_ir" 'BEGIN {printf "%.4f", a / b}')" \
        "$(median_ms < "old_$c.ms")" "$(median_ms < "new_$c.ms")"
done
