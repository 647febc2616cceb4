#!/usr/bin/env bash
# cpack makes a Debian package with the right control fields that lintian
# passes without an error or a warning; unpacked into a temporary root, it
# holds the whole install tree and the programs run there.
# Usage: deb_package.sh CPACK BUILD_DIR STRIPPED(yes|no) [LINTIAN]
set -uo pipefail
cpack=$1
build_dir=$2
stripped=$3
lintian=${4:-}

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
# The maintainer's address is the one the credit comment of every animation names.
[[ $(field Maintainer) == "The flipbook authors <flipbook@flipbook.invalid>" ]] || fail "Maintainer: $(field Maintainer)"
[[ $(field Description) == *"animated GIF"* ]] || fail "Description: $(field Description)"

# Errors (E:) and warnings (W:) fail; informational tags (I:) may stay.
if [[ -n $lintian ]]; then
    if ! "$lintian" --no-cfg --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
        grep -qE '^[EW]: ' "$work/lintian.log"; then
        fail "lintian reports errors or warnings, or did not run:" "$(cat "$work/lintian.log")"
    fi
else
    echo "lintian not given: the package is not checked with it"
fi

dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x failed"
# Computed from the programs: the C library always, and the package of every
# other shared library they load. The C++ run-time library is Debian's, loaded
# (with g++, libstdc++; with clang and libc++, libc++): never a copy of its own.
[[ $(field Depends) == *libc6* ]] || fail "Depends: $(field Depends)"
for program in flipbook picdump; do
    readelf -d "$work/root/usr/bin/$program" | grep -qE 'Shared library: \[lib(stdc|c)\+\+\.so' ||
        fail "$program carries its own C++ run-time library"
done
for program in flipbook picdump; do
    while read -r library package; do
        if readelf -d "$work/root/usr/bin/$program" | grep -qF "Shared library: [$library]"; then
            [[ $(field Depends) == *"$package"* ]] || fail "$program loads $library; Depends: $(field Depends)"
        fi
    done <<'LIBRARIES'
libstdc++.so.6 libstdc++6
libc++.so.1 libc++1
libgcc_s.so.1 libgcc-s1
libz.so.1 zlib1g
LIBRARIES
done
check_tree "$work/root/usr" /usr share/zsh/vendor-completions
[[ -e $work/root/usr/share/zsh/site-functions ]] && fail "the package has usr/share/zsh/site-functions"

# Ownership and modes as Debian wants them: root, 0755 for folders and
# programs, 0644 for the rest.
dpkg-deb -c "$deb" | awk '$2 != "root/root" { print "owner: " $0 }
    /^d/ && $1 != "drwxr-xr-x" { print "mode: " $0 }
    /^-/ && $6 ~ /\/bin\// && $1 != "-rwxr-xr-x" { print "mode: " $0 }
    /^-/ && $6 !~ /\/bin\// && $1 != "-rw-r--r--" { print "mode: " $0 }' >"$work/modes"
[[ -s $work/modes ]] && fail "files with the wrong owner or mode:" "$(cat "$work/modes")"
# Programs stripped of their symbols, unless the build keeps them.
for program in flipbook picdump; do
    if readelf -S "$work/root/usr/bin/$program" | grep -q '\.symtab'; then
        [[ $stripped == no ]] || fail "$program is not stripped"
    else
        [[ $stripped == yes ]] || fail "$program is stripped"
    fi
done

echo "deb package: $failures failed"
((failures == 0))
