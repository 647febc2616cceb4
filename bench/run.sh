#!/usr/bin/env bash
# The benchmark: builds the Release programs and the workload generator, makes
# the workloads, times flipbook and picdump side by side with cat and the peer
# tools (hyperfine, medians), measures peak memory (/usr/bin/time -v), and
# prints every ratio and whether each target is met.
#
#   bench/run.sh
#
# Environment: BENCH_DATA (workload folder, default build-release/bench-data),
# BENCH_WARMUP (warm-up runs per command, default 2), BENCH_MIN_RUNS (timed
# runs per command and pass at least, default 5; hyperfine adds runs to fill
# 3 s).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh g++ cmake make libgif-dev giflib-tools gifsicle hyperfine time jq nlohmann-json3-dev zlib1g-dev

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFLIPBOOK_STATIC_CXX_RUNTIME=ON >/dev/null
cmake --build build-release -j2 --target flipbook picdump >/dev/null
cmake -S bench -B build-release/bench-tools -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release/bench-tools >/dev/null

flipbook=$root/build-release/flipbook
picdump=$root/build-release/picdump
make_frames=$root/build-release/bench-tools/make_frames
data=${BENCH_DATA:-$root/build-release/bench-data}
warmup=${BENCH_WARMUP:-2}
min_runs=${BENCH_MIN_RUNS:-5}
mkdir -p "$data"
cd "$data"

source "$root/bench/workloads.sh"
make_frame_workloads
write_case_f_animation

echo
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores," \
    "$(free -g | awk '/^Mem:/ {print $2}') GiB memory, $(. /etc/os-release && echo "$PRETTY_NAME"), kernel $(uname -r)"
echo "tools: $(hyperfine --version), $(gifsicle --version | head -1), giflib-tools $(dpkg-query -W -f='${Version}' giflib-tools)," \
    "$(cat --version | head -1)"
echo "load before: $(uptime | sed 's/.*load average/load average/')"

source "$root/bench/timing.sh"

a_files=$(tr '\n' ' ' < a.list)
b_files=$(tr '\n' ' ' < b.list)

echo
echo "== (a) 200 frames of 800x600 ($(du -sh a | cut -f1))"
run_hyperfine a "out_a.gif cat_a.gif gifsicle_a.gif" \
    flipbook "$flipbook -o out_a.gif $a_files" \
    cat "cat $a_files > cat_a.gif" \
    "gifsicle --merge" "gifsicle --merge $a_files -o gifsicle_a.gif"

echo
echo "== (b) 5,000 frames of 16x16"
run_hyperfine b "out_b.gif cat_b.gif gifsicle_b.gif" \
    flipbook "$flipbook -o out_b.gif $b_files" \
    cat "cat $b_files > cat_b.gif" \
    "gifsicle --merge" "gifsicle --merge $b_files -o gifsicle_b.gif"

echo
echo "== (c) 100,000 frames of 4x4 from one parameter file, -d and -x over all, -l over 32,000"
echo "   (cat gets the same names through xargs, which starts cat $(xargs -a c.list echo | wc -l) times)"
run_hyperfine c "out_c.gif cat_c.gif" \
    flipbook "$flipbook @c.txt" \
    cat "xargs -a c.list cat > cat_c.gif"

# (d) reads the animation of (a), written once more here.
"$flipbook" -o anim_a.gif $a_files
echo
echo "== (d) picdump on the animation of (a) ($(du -h anim_a.gif | cut -f1))"
run_hyperfine d "" \
    picdump "$picdump anim_a.gif > /dev/null" \
    cat "cat anim_a.gif > /dev/null" \
    giftext "giftext anim_a.gif > /dev/null" \
    "gifsicle --info" "gifsicle --info anim_a.gif > /dev/null"

echo
echo "== (f) 1,000 images of 100x100 taken from one animation ($(du -h anim_f.gif | cut -f1)): re-timed, and reversed"
run_hyperfine f "out_f.gif out_fr.gif cat_f.gif gifsicle_f.gif gifsicle_fr.gif" \
    "flipbook re-time" "$flipbook -d 20* -o out_f.gif 'anim_f.gif[*]'" \
    "flipbook reverse" "$flipbook -o out_fr.gif 'anim_f.gif[1000-1]'" \
    cat "cat anim_f.gif > cat_f.gif" \
    "gifsicle re-time" "gifsicle -d 20 anim_f.gif -o gifsicle_f.gif" \
    "gifsicle reverse" "gifsicle anim_f.gif '#999-0' -o gifsicle_fr.gif"
# (g) picdump --json and --check on the same animation, beside the text report
# and beside giflib decoding every image of it.
giflib_decode=$root/build-release/bench-tools/giflib_decode
echo
echo "== (g) picdump --json and --check on the animation of (a)"
run_hyperfine g "" \
    picdump "$picdump anim_a.gif > /dev/null" \
    "picdump --json" "$picdump --json anim_a.gif > /dev/null" \
    "picdump --check" "$picdump --check anim_a.gif > /dev/null" \
    "giflib decode" "$giflib_decode anim_a.gif"

# Peak resident memory in KiB of a command (its output discarded).
peak_kib() {
    /usr/bin/time -v -o peak.txt "$@" > /dev/null 2>&1
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' peak.txt
}
echo
echo "== (e) peak memory (maximum resident set size)"
rm -f out_a.gif out_c.gif out_one.gif
mem_one=$(peak_kib "$flipbook" -o out_one.gif b/000000.gif)
mem_a=$(peak_kib "$flipbook" -o out_a.gif $a_files)
mem_c=$(peak_kib "$flipbook" @c.txt)
mem_d=$(peak_kib "$picdump" anim_a.gif)
mem_f=$(peak_kib "$flipbook" -o out_fr.gif 'anim_f.gif[1000-1]')
mem_g_json=$(peak_kib "$picdump" --json anim_a.gif)
mem_g_check=$(peak_kib "$picdump" --check anim_a.gif)
printf '  flipbook, one 16x16 frame: %6d KiB\n' "$mem_one"
printf '  flipbook, case (a):        %6d KiB\n' "$mem_a"
printf '  flipbook, case (c):        %6d KiB\n' "$mem_c"
printf '  picdump, case (d):         %6d KiB\n' "$mem_d"
printf '  flipbook, case (f) reverse: %5d KiB\n' "$mem_f"
printf '  picdump --json, case (g):  %6d KiB\n' "$mem_g_json"
printf '  picdump --check, case (g): %6d KiB\n' "$mem_g_check"

echo "load after: $(uptime | sed 's/.*load average/load average/')"

a_fb=$(median a flipbook) a_cat=$(median a cat) a_gs=$(median a "gifsicle --merge")
b_fb=$(median b flipbook) b_cat=$(median b cat) b_gs=$(median b "gifsicle --merge")
c_fb=$(median c flipbook) c_cat=$(median c cat)
d_pd=$(median d picdump) d_cat=$(median d cat) d_gt=$(median d giftext) d_gs=$(median d "gifsicle --info")
f_rt=$(median f "flipbook re-time") f_rev=$(median f "flipbook reverse") f_cat=$(median f cat)
f_gs_rt=$(median f "gifsicle re-time") f_gs_rev=$(median f "gifsicle reverse")
g_pd=$(median g picdump) g_json=$(median g "picdump --json") g_check=$(median g "picdump --check")
g_giflib=$(median g "giflib decode")

echo
echo "== Medians over both passes, and their ratios (peer / ours above 1: ours is faster)"
echo "  (a) flipbook $(ms "$a_fb"), cat $(ms "$a_cat"), gifsicle --merge $(ms "$a_gs")"
echo "      flipbook / cat = $(ratio "$a_fb" "$a_cat");  gifsicle --merge / flipbook = $(ratio "$a_gs" "$a_fb")"
echo "  (b) flipbook $(ms "$b_fb"), cat $(ms "$b_cat"), gifsicle --merge $(ms "$b_gs")"
echo "      flipbook / cat = $(ratio "$b_fb" "$b_cat");  gifsicle --merge / flipbook = $(ratio "$b_gs" "$b_fb")"
echo "  (c) flipbook $(ms "$c_fb"), cat $(ms "$c_cat")"
echo "      flipbook / cat = $(ratio "$c_fb" "$c_cat")"
echo "  (d) picdump $(ms "$d_pd"), cat $(ms "$d_cat"), giftext $(ms "$d_gt"), gifsicle --info $(ms "$d_gs")"
echo "      picdump / cat = $(ratio "$d_pd" "$d_cat");  giftext / picdump = $(ratio "$d_gt" "$d_pd");" \
    " gifsicle --info / picdump = $(ratio "$d_gs" "$d_pd")"
echo "  (f) flipbook re-time $(ms "$f_rt"), reverse $(ms "$f_rev"), cat $(ms "$f_cat")," \
    "gifsicle re-time $(ms "$f_gs_rt"), reverse $(ms "$f_gs_rev")"
echo "      re-time / cat = $(ratio "$f_rt" "$f_cat");  reverse / cat = $(ratio "$f_rev" "$f_cat");" \
    " gifsicle / flipbook: re-time $(ratio "$f_gs_rt" "$f_rt"), reverse $(ratio "$f_gs_rev" "$f_rev")"

echo "  (g) picdump $(ms "$g_pd"), --json $(ms "$g_json"), --check $(ms "$g_check"), giflib decode $(ms "$g_giflib")"
echo "      --json / text report = $(ratio "$g_json" "$g_pd");  --check / giflib decode = $(ratio "$g_check" "$g_giflib")"

echo
echo "== Targets"
target "(a) flipbook / cat" "$(ratio "$a_fb" "$a_cat")" le 1.3
target "(b) flipbook / cat" "$(ratio "$b_fb" "$b_cat")" le 1.5
target "(c) flipbook / cat" "$(ratio "$c_fb" "$c_cat")" le 1.5
target "(d) picdump / cat" "$(ratio "$d_pd" "$d_cat")" le 1.5
target "(a) gifsicle --merge / flipbook" "$(ratio "$a_gs" "$a_fb")" ge 20
target "(d) giftext / picdump" "$(ratio "$d_gt" "$d_pd")" ge 3
target "(e) flipbook (a) minus one frame, KiB" "$((mem_a - mem_one))" le 1024
target "(e) flipbook (c), KiB" "$mem_c" le 32768
target "(e) picdump (d), KiB" "$mem_d" le 8192
target "(f) flipbook re-time / cat" "$(ratio "$f_rt" "$f_cat")" le 1.5
target "(g) picdump --json / text report" "$(ratio "$g_json" "$g_pd")" le 2
target "(g) picdump --check / giflib decode" "$(ratio "$g_check" "$g_giflib")" le 1
target "(g) picdump --json, KiB" "$mem_g_json" le 8192
target "(g) picdump --check, KiB" "$mem_g_check" le 8192
echo
if [ "$targets_missed" -eq 0 ]; then echo "all targets met"; else echo "$targets_missed target(s) missed"; fi
