#!/usr/bin/env bash
# Case (h): edits of optimised animations that need frames rebuilt, beside
# `gifsicle --unoptimize ... -O2`, which also gives exact pictures. Two
# 200-image 320x240 animations, one written by ffmpeg and one by the
# optimiser: reversed, cut from the third image, every other image, image 100
# alone. Times are
# medians of interleaved runs (hyperfine, two passes in opposite orders);
# sizes are the outputs'; peak memory of a reverse of 1,000 images.
#
#   bench/rebuild.sh
#
# Environment: BENCH_DATA (workload folder, default build-release/bench-data),
# BENCH_WARMUP (default 2), BENCH_MIN_RUNS (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh g++ cmake make gifsicle ffmpeg hyperfine time jq

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release -j2 --target flipbook >/dev/null

flipbook=$root/build-release/flipbook
data=${BENCH_DATA:-$root/build-release/bench-data}
warmup=${BENCH_WARMUP:-2}
min_runs=${BENCH_MIN_RUNS:-5}
mkdir -p "$data"
cd "$data"

# The animations: ffmpeg's test pattern (a moving gradient, colour bars and a
# counter), optimised as ffmpeg writes it, and as the optimiser writes it.
[ -s ffmpeg_h.gif ] || ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=10 -t 20 ffmpeg_h.gif
[ -s gifsicle_h.gif ] || gifsicle -O2 ffmpeg_h.gif -o gifsicle_h.gif 2>/dev/null
[ -s ffmpeg_m.gif ] || ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=10 -t 100 ffmpeg_m.gif

every_other=$(seq -s ' ' -f "'#%g'" 0 2 199)

timing_quiet=1
source "$root/bench/timing.sh"
size() { stat -c %s "$1"; }
# Mean processor time (user and system) of command NAME in case CASE, over both passes.
cpu() {
    jq -s --arg name "$2" '[.[].results[] | select(.command == $name) | .user + .system] | add / length' \
        "$1".1.json "$1".2.json
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
echo "tools: $(hyperfine --version), $(gifsicle --version | head -1), $(ffmpeg -version | head -1 | cut -d' ' -f1-3)"
echo "load before: $(uptime | sed 's/.*load average/load average/')"
for source in ffmpeg gifsicle; do
    in=${source}_h.gif
    echo
    echo "== (h) $in ($(size "$in") bytes, 200 images of 320x240)"
    run_hyperfine "h_$source" "fb_rev.gif fb_cut.gif fb_odd.gif fb_one.gif gs_rev.gif gs_cut.gif gs_odd.gif gs_one.gif" \
        "flipbook reverse" "$flipbook -o fb_rev.gif '$in[-1-1]'" \
        "gifsicle reverse" "gifsicle --unoptimize -O2 $in '#-1-0' -o gs_rev.gif" \
        "flipbook cut" "$flipbook -o fb_cut.gif '$in[3-200]'" \
        "gifsicle cut" "gifsicle --unoptimize -O2 $in '#2-199' -o gs_cut.gif" \
        "flipbook every other" "$flipbook -o fb_odd.gif '$in[*:2]'" \
        "gifsicle every other" "gifsicle --unoptimize -O2 $in $every_other -o gs_odd.gif" \
        "flipbook one still" "$flipbook -o fb_one.gif '$in[100]'" \
        "gifsicle one still" "gifsicle --unoptimize -O2 $in '#99' -o gs_one.gif"
    # The outputs of one more run of each, for their sizes.
    "$flipbook" -o fb_rev.gif "$in[-1-1]"
    "$flipbook" -o fb_cut.gif "$in[3-200]"
    "$flipbook" -o fb_odd.gif "$in[*:2]"
    "$flipbook" -o fb_one.gif "$in[100]"
    gifsicle --unoptimize -O2 "$in" '#-1-0' -o gs_rev.gif
    gifsicle --unoptimize -O2 "$in" '#2-199' -o gs_cut.gif
    eval gifsicle --unoptimize -O2 "$in" "$every_other" -o gs_odd.gif
    gifsicle --unoptimize -O2 "$in" '#99' -o gs_one.gif
    for edit in reverse cut "every other" "one still"; do
        case $edit in reverse) f=rev ;; cut) f=cut ;; "one still") f=one ;; *) f=odd ;; esac
        fb=$(median "h_$source" "flipbook $edit")
        gs=$(median "h_$source" "gifsicle $edit")
        printf '  %-13s flipbook %s, %d bytes; gifsicle %s, %d bytes\n' "$edit" "$(ms "$fb")" "$(size fb_$f.gif)" \
            "$(ms "$gs")" "$(size gs_$f.gif)"
        printf '  %-13s processor time: flipbook %s, gifsicle %s (ratio %s)\n' "" "$(ms "$(cpu "h_$source" "flipbook $edit")")" \
            "$(ms "$(cpu "h_$source" "gifsicle $edit")")" \
            "$(ratio "$(cpu "h_$source" "flipbook $edit")" "$(cpu "h_$source" "gifsicle $edit")")"
        if [ "$f" = cut ]; then
            target "(h) $source cut: flipbook / gifsicle time" "$(ratio "$fb" "$gs")" le 0.33
            target "(h) $source cut: flipbook size / source size" "$(ratio "$(size fb_cut.gif)" "$(size "$in")")" le 1
        else
            target "(h) $source $edit: flipbook / gifsicle time" "$(ratio "$fb" "$gs")" le 0.5
            target "(h) $source $edit: flipbook / gifsicle size" "$(ratio "$(size fb_$f.gif)" "$(size gs_$f.gif)")" \
                le 1.2
        fi
    done
done

/usr/bin/time -v -o peak.txt "$flipbook" -o fb_mrev.gif 'ffmpeg_m.gif[-1-1]' > /dev/null 2>&1
peak=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' peak.txt)
echo
echo "== (h) peak memory, reverse of 1,000 images of 320x240: $peak KiB"
target "(h) flipbook reverse of 1,000 images, KiB" "$peak" le 49152
echo "load after: $(uptime | sed 's/.*load average/load average/')"
echo
if [ "$targets_missed" -eq 0 ]; then echo "all targets met"; else echo "$targets_missed target(s) missed"; fi
