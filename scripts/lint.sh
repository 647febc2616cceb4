#!/usr/bin/env bash
# Runs clang-tidy with .clang-tidy over the product code (codec, platform,
# flipbook, picdump), in parallel, through the compile commands of the build
# folder (build, or the folder given); then over the source that only Windows
# builds compile (platform/platform_windows.cpp), through the compile commands
# of a MinGW build configured in build-lint-windows. Fails on any finding.
# Usage: scripts/lint.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/compile_commands.json" ] || cmake -S . -B "$build" > /dev/null
run_clang_tidy=${RUN_CLANG_TIDY:-run-clang-tidy-14}
clang_tidy=${CLANG_TIDY:-clang-tidy-14}
command -v "$run_clang_tidy" > /dev/null || run_clang_tidy=run-clang-tidy
command -v "$clang_tidy" > /dev/null || clang_tidy=clang-tidy

# lint FOLDER PATTERN [run-clang-tidy options...]: the sources of FOLDER's
# compile commands that match PATTERN.
lint() {
  local folder=$1 sources=$2
  shift 2
  # A database made from another copy of the tree would match nothing and pass.
  if ! grep -Eq "\"file\": \"$sources\"" "$folder/compile_commands.json"; then
    echo "lint: $folder/compile_commands.json names no product source of $PWD" >&2
    exit 1
  fi
  "$run_clang_tidy" -clang-tidy-binary "$(command -v "$clang_tidy")" -p "$folder" -quiet -j "$(nproc)" "$@" \
    "^$sources\$"
}

lint "$build" "$PWD/(codec|platform|flipbook|picdump)/[^/]*\.cpp"

# The Windows source. Configuring the MinGW build is enough: nothing is
# compiled. clang does not find the C++ headers of Debian's MinGW compiler on
# its own, so they are taken from that compiler's search list.
mingw=x86_64-w64-mingw32-g++-posix
if ! command -v "$mingw" > /dev/null; then
  echo "lint: $mingw not found: install it with scripts/deps.sh g++-mingw-w64-x86-64-posix" >&2
  exit 1
fi
windows=build-lint-windows
cmake -S . -B "$windows" --toolchain cmake/mingw-w64.cmake --no-warn-unused-cli -DBUILD_TESTING=OFF > /dev/null
headers=()
while read -r folder; do
  headers+=(-extra-arg-before="-isystem$folder")
done < <("$mingw" -E -v -x c++ /dev/null 2>&1 | sed -n '/<\.\.\.> search starts/,/End of search/p' | grep '/c++')
lint "$windows" "$PWD/platform/platform_windows\.cpp" "${headers[@]}"
echo "lint: no findings"
