#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz and runs one of them for a while:
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is fuzz_picdump, fuzz_frame, fuzz_options, fuzz_select, fuzz_tokens or fuzz_squeeze. The run starts from the
# seeds in fuzz/corpus/TARGET and keeps what it finds in build-fuzz/corpus/TARGET;
# a crash, leak or hang is written to build-fuzz/artifacts/TARGET/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
case "$target" in
  fuzz_picdump | fuzz_frame | fuzz_options | fuzz_select | fuzz_tokens | fuzz_squeeze) ;;
  *)
    echo "unknown target: $target (fuzz_picdump, fuzz_frame, fuzz_options, fuzz_select, fuzz_tokens or fuzz_squeeze)" >&2
    exit 2
    ;;
esac

scripts/deps.sh clang-14 libclang-rt-14-dev cmake make
cmake -S . -B build-fuzz -DFLIPBOOK_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 > /dev/null
cmake --build build-fuzz --target "$target" -j"$(nproc)" > /dev/null

corpus=build-fuzz/corpus/$target
artifacts=build-fuzz/artifacts/$target
mkdir -p "$corpus" "$artifacts"
# The parameter-file target reads short texts; the GIF targets take the seeds' sizes.
max_len=()
[ "$target" = fuzz_options ] && max_len=(-max_len=4096)
# -close_fd_mask=3: the programs' own output would drown libFuzzer's report.
exec "build-fuzz/$target" "$corpus" "fuzz/corpus/$target" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "${max_len[@]}" "$@"
