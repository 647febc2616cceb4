#!/usr/bin/env bash
# Formats the project's C++ files with .clang-format, in place; with --check,
# changes nothing and fails when a file is not formatted.
# Usage: scripts/format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
# One version for everybody: another version lays out some lines differently.
clang_format=${CLANG_FORMAT:-clang-format-14}
command -v "$clang_format" > /dev/null || clang_format=clang-format

mapfile -t files < <(find codec platform flipbook picdump tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ "${1:-}" = "--check" ]; then
    "$clang_format" --dry-run -Werror "${files[@]}"
    echo "format: ${#files[@]} files formatted"
else
    "$clang_format" -i "${files[@]}"
fi
