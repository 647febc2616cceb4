#!/usr/bin/env bash
# picdump --html and --frames on the benchmark's animations: the 200 images of
# 800x600 noise that flipbook assembles from case (a)'s frames, and 1,000
# images (those frames five times over). For each: the page's size, the time
# and the peak memory, with the default picture limit and with none, and the
# frame table's time and memory beside them.
#
#   bench/html_page.sh
#
# Environment: BENCH_DATA (workload folder, default build-release/bench-data).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh g++ cmake make libgif-dev time bc nlohmann-json3-dev zlib1g-dev

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DFLIPBOOK_STATIC_CXX_RUNTIME=ON >/dev/null
cmake --build build-release -j2 --target flipbook picdump >/dev/null
cmake -S bench -B build-release/bench-tools -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release/bench-tools >/dev/null

flipbook=$root/build-release/flipbook
picdump=$root/build-release/picdump
make_frames=$root/build-release/bench-tools/make_frames
data=${BENCH_DATA:-$root/build-release/bench-data}
mkdir -p "$data"
cd "$data"
source "$root/bench/workloads.sh"
workload a 800 600 200 1

a_files=$(tr '\n' ' ' < a.list)
[ -s anim_a200.gif ] || "$flipbook" -d '10*' -n 0 -o anim_a200.gif $a_files 2> /dev/null
[ -s anim_a1000.gif ] || "$flipbook" -d '10*' -n 0 -o anim_a1000.gif $a_files $a_files $a_files $a_files $a_files \
    2> /dev/null

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
echo "load before: $(uptime | sed 's/.*load average/load average/')"
# Wall time, and the processor time (user and system), which a loaded machine
# changes less.
printf '%-16s %-26s %12s %9s %9s %10s\n' file run "output bytes" "wall s" "cpu s" "peak KiB"
for file in anim_a200.gif anim_a1000.gif; do
    for run in "--html" "--html --picture-limit=0" "--frames"; do
        # The page goes through wc, which counts it; time measures picdump alone.
        /usr/bin/time -f "%e %U %S %M" -o time.txt $picdump $run "$file" | wc -c > size.txt
        read -r seconds user system peak < time.txt
        cpu=$(printf '%.2f' "$(echo "$user + $system" | bc)")
        printf '%-16s %-26s %12s %9s %9s %10s\n' "$file" "$run" "$(cat size.txt)" "$seconds" "$cpu" "$peak"
    done
done
ls -l anim_a200.gif anim_a1000.gif | awk '{print $5, $9}'
echo "load after: $(uptime | sed 's/.*load average/load average/')"
