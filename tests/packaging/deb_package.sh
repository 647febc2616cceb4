#!/usr/bin/env bash
# cpack makes a Debian package with the right control fields; unpacked into a
# temporary root, it holds the whole install tree and the programs run there.
# Usage: deb_package.sh CPACK BUILD_DIR
set -uo pipefail
cpack=$1
build_dir=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/failures.sh"
source "$(dirname "$0")/check_tree.sh"

if ! "$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
debs=("$work"/out/flipbook_1.0_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "FAIL: no flipbook_1.0_*.deb:" "$work"/out/*; exit 1; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == flipbook ]] || fail "Package: $(field Package)"
[[ $(field Version) == 1.0 ]] || fail "Version: $(field Version)"
[[ $(field Maintainer) == "The flipbook authors <"*">" ]] || fail "Maintainer: $(field Maintainer)"
[[ $(field Description) == *"animated GIF"* ]] || fail "Description: $(field Description)"
# Computed from the programs: the C and C++ runtime libraries at least (the
# C++ one is libc++ in a clang and libc++ build).
[[ $(field Depends) == *libc6* && ($(field Depends) == *libstdc++6* || $(field Depends) == *libc++1*) ]] ||
    fail "Depends: $(field Depends)"

dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x failed"
check_tree "$work/root/usr"

echo "deb package: $failures failed"
((failures == 0))
