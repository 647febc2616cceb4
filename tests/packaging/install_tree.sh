#!/usr/bin/env bash
# cmake --install into a temporary prefix puts every file in its place, and
# the programs run from there.
# Usage: install_tree.sh CMAKE BUILD_DIR
set -uo pipefail
cmake=$1
build_dir=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
source "$(dirname "$0")/failures.sh"
source "$(dirname "$0")/check_tree.sh"

"$cmake" --install "$build_dir" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"
check_tree "$prefix" "$prefix"

echo "install tree: $failures failed"
((failures == 0))
