#!/usr/bin/env bash
# Shows that an installed zorbek is complete and that its library is reusable:
#   1. configures and builds the project (Release) in a temporary folder;
#   2. installs it into a temporary prefix, and once more staged with DESTDIR;
#   3. checks that the program, the manual page, the header, the static and
#      the shared library, the CMake package and the pkg-config file are
#      where they belong;
#   4. packs a file with the installed program and unpacks the package,
#      builds examples/ against the prefix with find_package(implode), static
#      and shared, and with pkg-config, and runs each in both directions, and
#      builds the work-size check against the installed header and libraries
#      (tests/install/use_installed.sh).
# Usage: scripts/check-install.sh   (from anywhere; leaves nothing behind)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zorbek-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)

step() { printf '== %s\n' "$*"; }
fail() { printf 'check-install: %s\n' "$*" >&2; exit 1; }

step "configure and build (Release)"
# The README's plain configure: it must need nothing but a compiler and CMake,
# so it may not look for the test suite's dependencies at all.
cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" \
    || { cat "$work/configure.log"; fail "configure failed"; }
grep -q '^ZORBEK_BUILD_TESTS:BOOL=OFF$' "$work/build/CMakeCache.txt" || fail "a plain configure builds the tests"
if grep -Eq '^(GTest_DIR|ZORBEK_STORM_LIBRARY|ZORBEK_DYNAMITE_EXECUTABLE)' "$work/build/CMakeCache.txt"; then
    fail "a plain configure looks for test dependencies"
fi
cmake --build "$work/build" -j "$jobs" >"$work/build.log" || { cat "$work/build.log"; fail "build failed"; }

prefix=$work/prefix
step "install into $prefix"
cmake --install "$work/build" --prefix "$prefix"

installed=(
    bin/zorbek
    share/man/man1/zorbek.1
    include/implode/implode.h
    lib/libimplode.a
    lib/libimplode.so.1
    lib/libimplode.so
    lib/cmake/implode/implodeConfig.cmake
    lib/cmake/implode/implodeConfigVersion.cmake
    lib/cmake/implode/implodeTargets.cmake
    lib/pkgconfig/implode.pc
)
for f in "${installed[@]}"; do
    [[ -f $prefix/$f ]] || fail "missing after install: $f"
done
[[ -x $prefix/bin/zorbek ]] || fail "bin/zorbek is not executable"
cmp "$root/man/zorbek.1" "$prefix/share/man/man1/zorbek.1"
cmp "$root/lib/implode/include/implode/implode.h" "$prefix/include/implode/implode.h"

step "install staged with DESTDIR"
DESTDIR="$work/stage" cmake --install "$work/build" --prefix /opt/zorbek >/dev/null
for f in "${installed[@]}"; do
    [[ -f $work/stage/opt/zorbek/$f ]] || fail "missing under DESTDIR: $f"
done
# The manifest lists every file the last install wrote, without DESTDIR.
while read -r f; do
    [[ $f == /opt/zorbek/* && -f $work/stage$f ]] || fail "DESTDIR install: $f not staged"
done <"$work/build/install_manifest.txt"

# The default configuration builds the shared library too: the SONAME link
# names the versioned file, and the development link names the SONAME.
[[ $(readlink "$prefix/lib/libimplode.so") == libimplode.so.1 ]] || fail "libimplode.so does not name libimplode.so.1"
[[ $(readlink "$prefix/lib/libimplode.so.1") == libimplode.so.1.* ]] || fail "libimplode.so.1 does not name the versioned file"
readelf -d "$prefix/lib/libimplode.so.1" | grep -q 'Library soname: \[libimplode[.]so[.]1\]' \
    || fail "libimplode.so.1 lacks its SONAME"
grep -qx "prefix=$prefix" "$prefix/lib/pkgconfig/implode.pc" || fail "implode.pc does not name the prefix"

step "use the prefix"
bash "$root/tests/install/use_installed.sh" "$prefix" "$prefix/lib" "$work/use"
echo "check-install: passed"
