#!/usr/bin/env bash
# Sizes of rebuilt frames beside `gifsicle -U IN.gif SELECTION -O2`: the
# reverse, a cut from image 3, every other image and image 100 alone of three
# 200-image 320x240 animations (ffmpeg's test pattern as ffmpeg writes it, as
# `gifsicle -O3` optimises it, and as ImageMagick's `-layers Optimize` does),
# with the processor time (user + system) of each flipbook edit. A second
# flipbook (an earlier build) adds a column of its sizes and times.
#
#   bench/rebuild_sizes.sh [FLIPBOOK [EARLIER_FLIPBOOK]]
#
# Environment: BENCH_DATA (workload folder, default build-release/bench-data).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

flipbook=${1:-$root/build-release/flipbook}
earlier=${2:-}
if [ ! -x "$flipbook" ]; then
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build build-release -j2 --target flipbook >/dev/null
fi
flipbook=$(realpath "$flipbook")
[ -z "$earlier" ] || earlier=$(realpath "$earlier")
data=${BENCH_DATA:-$root/build-release/bench-data}
mkdir -p "$data"
cd "$data"

[ -s ffmpeg_h.gif ] || ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=10 -t 20 ffmpeg_h.gif
[ -s gifsicle_o3.gif ] || gifsicle -O3 ffmpeg_h.gif -o gifsicle_o3.gif
[ -s im_opt.gif ] || /usr/bin/convert ffmpeg_h.gif -coalesce -layers Optimize im_opt.gif

size() { stat -c %s "$1"; }
# Processor seconds of a command, its output thrown away.
cpu() {
    /usr/bin/time -f '%U %S' -o cpu.txt "$@" >/dev/null 2>&1
    awk '{ printf "%.2f", $1 + $2 }' cpu.txt
}

every_other=$(seq -s ' ' -f '#%g' 0 2 199)
echo "load before: $(uptime | sed 's/.*load average/load average/')"
printf '| source | edit |%s now | cpu s | gifsicle -O2 | now / gifsicle |\n' "${earlier:+ before | cpu s |}"
printf '|---|---|%s---|---|---|---|\n' "${earlier:+---|---|}"
ratios=()
for source in ffmpeg_h gifsicle_o3 im_opt; do
    for edit in reverse cut "every other" "one still"; do
        case $edit in
            reverse) sel='[-1-1]' gs=('#-1-0') ;;
            cut) sel='[3-200]' gs=('#2-199') ;;
            "every other")
                sel='[*:2]'
                read -r -a gs <<< "$every_other"
                ;;
            *) sel='[100]' gs=('#99') ;;
        esac
        gifsicle -U "$source.gif" "${gs[@]}" -O2 -o gs.gif 2>/dev/null
        now_cpu=$(cpu "$flipbook" --allow-growth -o fb.gif "$source.gif$sel")
        before=""
        if [ -n "$earlier" ]; then
            before_cpu=$(cpu "$earlier" --allow-growth -o fb_before.gif "$source.gif$sel")
            before=" $(size fb_before.gif) | $before_cpu |"
        fi
        ratio=$(awk -v a="$(size fb.gif)" -v b="$(size gs.gif)" 'BEGIN { printf "%.2f", a / b }')
        ratios+=("$ratio")
        printf '| %s | %s |%s %d | %s | %d | %s |\n' "$source" "$edit" "$before" "$(size fb.gif)" "$now_cpu" \
            "$(size gs.gif)" "$ratio"
    done
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
    m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "median %.2f, worst %.2f (%d edits)\n", m, r[NR], NR }'
echo "load after: $(uptime | sed 's/.*load average/load average/')"
