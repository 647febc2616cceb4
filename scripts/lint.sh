#!/usr/bin/env bash
# Runs clang-tidy with .clang-tidy over the product code (codec, flipbook,
# picdump), in parallel, through the compile commands of the build folder
# (build, or the folder given). Fails on any finding. Sources that are not
# in the compile database (one built for another platform only) are skipped.
# Usage: scripts/lint.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/compile_commands.json" ] || cmake -S . -B "$build" > /dev/null
run_clang_tidy=${RUN_CLANG_TIDY:-run-clang-tidy-14}
clang_tidy=${CLANG_TIDY:-clang-tidy-14}
command -v "$run_clang_tidy" > /dev/null || run_clang_tidy=run-clang-tidy
command -v "$clang_tidy" > /dev/null || clang_tidy=clang-tidy

# run-clang-tidy takes its files from the database, filtered by this pattern.
# A database made from another copy of the tree would match nothing and pass.
sources="$PWD/(codec|platform|flipbook|picdump)/[^/]*\.cpp"
if ! grep -Eq "\"file\": \"$sources\"" "$build/compile_commands.json"; then
  echo "lint: $build/compile_commands.json names no product source of $PWD" >&2
  exit 1
fi
"$run_clang_tidy" -clang-tidy-binary "$(command -v "$clang_tidy")" -p "$build" -quiet -j "$(nproc)" "^$sources\$"
echo "lint: no findings"
