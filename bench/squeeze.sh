#!/usr/bin/env bash
# --squeeze beside gifsicle's three optimisation levels, on a measured set
# that this script makes: ffmpeg's GIF output four ways (its default; the
# palette filters with stats_mode=diff and diff_mode=rectangle; naive whole
# frames; a palette for each frame) over four sources (testsrc2, mandelbrot,
# life and a pan over a photo-like picture), a screen recording with held
# frames, drawtext, ImageMagick's plain and -layers Optimize output, Pillow's,
# and every animation in tests/data. Each file is squeezed whole
# (`flipbook --squeeze -o out.gif 'in.gif[*]'`) and given to `gifsicle -O1`,
# `-O2` and `-O3`, one after the other; each output's size and each run's
# processor time and peak memory are tabled, with the totals and the targets.
#
#   bench/squeeze.sh [table.md]
#
# Environment: BENCH_DATA (workload folder, default build-release/bench-data).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
table=${1:-}

scripts/deps.sh g++ cmake make gifsicle ffmpeg imagemagick python3-pil time

# As the other benchmarks build it: with the C++ run-time library linked in,
# which halves the start-up that most of the small files' time is.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFLIPBOOK_STATIC_CXX_RUNTIME=ON >/dev/null
cmake --build build-release -j2 --target flipbook >/dev/null
flipbook=$root/build-release/flipbook

data=${BENCH_DATA:-$root/build-release/bench-data}/squeeze
mkdir -p "$data/set" "$data/out"
cd "$data/set"

ff() { ffmpeg -loglevel error -y "$@"; }
size=320x240
# The four sources, ten frames a second.
sources=(
    "testsrc2=size=$size:rate=10:duration=8"
    "mandelbrot=size=$size:rate=10"
    "life=size=$size:rate=10:mold=10:seed=7:ratio=0.2"
    "gradients=size=1600x900:seed=3:speed=0.0001:n=6,format=yuv444p,noise=alls=14:allf=u,gblur=sigma=1,crop=320:240:x='t*120':y='200+t*20'"
)
names=(testsrc2 mandelbrot life photo)
for n in 0 1 2 3; do
    src=${sources[$n]}
    name=${names[$n]}
    # The mandelbrot and the pan end by time, as their sources do not.
    limit=(-t 8)
    [ -s "ff-default-$name.gif" ] || ff -f lavfi "${limit[@]}" -i "$src" "ff-default-$name.gif"
    [ -s "ff-diffrect-$name.gif" ] || ff -f lavfi "${limit[@]}" -i "$src" \
        -vf "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=diff_mode=rectangle" \
        "ff-diffrect-$name.gif"
    [ -s "ff-naive-$name.gif" ] || ff -f lavfi "${limit[@]}" -i "$src" -gifflags -offsetting-transdiff \
        "ff-naive-$name.gif"
    [ -s "ff-perframe-$name.gif" ] || ff -f lavfi "${limit[@]}" -i "$src" \
        -vf "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" "ff-perframe-$name.gif"
done
# A screen recording: a window with lines of text, a pointer that moves,
# rests for seconds, and moves again; every frame written whole.
[ -s screen-held.gif ] || ff -f lavfi -t 12 -i "color=c=0xe8e8e8:size=640x400:rate=10" -vf "\
drawbox=x=40:y=30:w=560:h=340:c=white:t=fill,drawbox=x=40:y=30:w=560:h=24:c=0x3060a0:t=fill,\
drawtext=text='notes.txt - editor':x=50:y=35:fontsize=14:fontcolor=white,\
drawtext=text='The quick brown fox jumps over the lazy dog.':x=50:y=80:fontsize=16,\
drawtext=text='Lorem ipsum dolor sit amet, consectetur adipiscing.':x=50:y=110:fontsize=16,\
drawtext=text='%{eif\\:trunc(t/4)\\:d} lines typed':x=50:y=140:fontsize=16,\
drawbox=x='if(lt(mod(t,4),1),100+mod(t,4)*300,400)':y='if(lt(mod(t,4),1),300-mod(t,4)*150,150)':w=8:h=12:c=black:t=fill" \
    -gifflags -offsetting-transdiff screen-held.gif
[ -s drawtext.gif ] || ff -f lavfi -t 8 -i "color=c=navy:size=$size:rate=10" \
    -vf "drawtext=text='%{pts\\:hms}':fontcolor=yellow:fontsize=40:x=20:y=90" drawtext.gif
# ImageMagick's and Pillow's output of the same 40 frames.
if [ ! -s pillow.gif ]; then
    ff -f lavfi -t 4 -i "testsrc2=size=$size:rate=10" frame%02d.png
    /usr/bin/convert -delay 10 -loop 0 frame*.png im-plain.gif
    /usr/bin/convert -delay 10 -loop 0 frame*.png -layers Optimize im-optimize.gif
    /usr/bin/python3 -c "
from PIL import Image
import glob
frames = [Image.open(f) for f in sorted(glob.glob('frame*.png'))]
frames[0].save('pillow.gif', save_all=True, append_images=frames[1:], duration=100, loop=0)
"
    rm frame*.png
fi
# The animations of tests/data that flipbook takes whole.
mkdir -p testdata
find "$root/tests/data" -name '*.gif' | sort | while read -r f; do
    dest=testdata/$(echo "${f#"$root"/tests/data/}" | tr '/' '_')
    [ -s "$dest" ] || cp "$f" "$dest"
done

cd "$data/out"
# Runs a command into a new output (the last argument before the input, so
# that no tool replaces a file), printing "seconds peak-KB": the processor
# time it took (user and system), which the other work of a shared machine
# does not lengthen as it does the wall time; fails as the command does.
measure() {
    rm -f sq.gif o1.gif o2.gif o3.gif
    /usr/bin/time -f '%U %S %M' -o usage.txt "$@" >/dev/null 2>err.txt || return 1
    awk '{ printf "%.3f %d\n", $1 + $2, $3 }' usage.txt
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
echo "tools: $(gifsicle --version | head -1), $(ffmpeg -version | head -1 | cut -d' ' -f1-3)"
echo "load before: $(uptime | sed 's/.*load average/load average/')"
rows=()
printf '%-40s %9s %9s %9s %9s %9s %7s %7s %7s %7s %7s\n' file input squeeze O1 O2 O3 t_sq t_O1 t_O2 t_O3 KB_sq
for f in "$data"/set/*.gif "$data"/set/testdata/*.gif; do
    name=$(basename "$f")
    # Only animations the plain run takes whole, with two images or more.
    "$flipbook" -o plain.gif "$f[*]" 2>/dev/null || continue
    images=$(gifsicle --info "$f" 2>/dev/null | awk 'NR == 1 { for (i = 1; i < NF; i++) if ($(i + 1) ~ /^images?$/) print $i }')
    [ "${images:-1}" -ge 2 ] || continue
    read -r t_sq m_sq < <(measure "$flipbook" --squeeze -o sq.gif "$f[*]") || continue
    s_sq=$(stat -c %s sq.gif)
    read -r t1 _ < <(measure gifsicle -O1 "$f" -o o1.gif) || continue
    s1=$(stat -c %s o1.gif)
    read -r t2 _ < <(measure gifsicle -O2 "$f" -o o2.gif) || continue
    s2=$(stat -c %s o2.gif)
    read -r t3 _ < <(measure gifsicle -O3 "$f" -o o3.gif) || continue
    in=$(stat -c %s "$f")
    row="$name $in $s_sq $s1 $s2 $(stat -c %s o3.gif) $t_sq $t1 $t2 $t3 $m_sq"
    rows+=("$row")
    # shellcheck disable=SC2086
    printf '%-40s %9s %9s %9s %9s %9s %7.3f %7.3f %7.3f %7.3f %7s\n' $row
done
printf '%s\n' "${rows[@]}" > rows.txt
awk '
{ n++; inb+=$2; sq+=$3; o1+=$4; o2+=$5; o3+=$6; tsq+=$7; t1+=$8; t2+=$9; t3+=$10;
  if ($3 > $2) larger++;
  if ($6 >= 10240 && $3 > 1.03 * $6) { over++; overs = overs " " $1 "(" sprintf("%.3f", $3 / $6) "x)" }
  if ($7 > $10) { slower++; slows = slows " " $1 }
  if ($11 > mem) mem = $11 }
END {
  printf "\nfiles %d: input %d bytes; squeeze %d (%.1f%%), -O1 %d (%.1f%%), -O2 %d (%.1f%%), -O3 %d (%.1f%%)\n",
         n, inb, sq, 100*sq/inb, o1, 100*o1/inb, o2, 100*o2/inb, o3, 100*o3/inb
  printf "processor time: squeeze %.2f s, -O1 %.2f s, -O2 %.2f s, -O3 %.2f s\n", tsq, t1, t2, t3
  printf "targets: larger than the input: %d; squeeze/-O3 bytes %.4f; files of 10 KB+ over 1.03x -O3: %d%s; slower than -O3: %d%s; peak memory %d KB\n",
         larger, sq/o3, over, overs, slower, slows, mem
}' rows.txt
if [ -n "$table" ]; then
    {
        echo "| file | input | --squeeze | -O1 | -O2 | -O3 | cpu s squeeze | cpu s -O1 | cpu s -O2 | cpu s -O3 |"
        echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
        awk '{ printf "| %s | %d | %d | %d | %d | %d | %.2f | %.2f | %.2f | %.2f |\n", $1, $2, $3, $4, $5, $6, $7, $8, $9, $10 }' rows.txt
    } > "$table"
fi
