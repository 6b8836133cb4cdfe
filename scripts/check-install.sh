#!/usr/bin/env bash
# Shows that an installed zorbek is complete and that its library is reusable:
#   1. configures and builds the project (Release) in a temporary folder;
#   2. installs it into a temporary prefix, and once more staged with DESTDIR;
#   3. checks that the program, the manual page, the header, the library and
#      its CMake package configuration are where they belong;
#   4. packs a file with the installed program and unpacks the package;
#   5. builds examples/ against the prefix with find_package(implode) and
#      compresses and expands a file with it, through the streaming calls
#      (with bytes behind the stream, which explode must report it left) and
#      through the one-shot calls.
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
    lib/cmake/implode/implodeConfig.cmake
    lib/cmake/implode/implodeConfigVersion.cmake
    lib/cmake/implode/implodeTargets.cmake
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

step "data"
data=$work/data.bin
{
    cat "$prefix/bin/zorbek"
    cat "$root/man/zorbek.1"
    seq 1 30000
    head -c 200000 /dev/zero
    head -c 300000 /dev/urandom
} >"$data"

step "pack and unpack with the installed zorbek"
mkdir "$work/run"
cp "$data" "$work/run/DATA.BIN"
(
    cd "$work/run"
    "$prefix/bin/zorbek" INFILE=DATA.BIN OUTFILE=PKG
    ./PKG INFILE=PKG OUTFILE=COPY.BIN
    cmp DATA.BIN COPY.BIN
    [[ ! -e TEMPFILE ]] || fail "TEMPFILE left behind after a successful run"
)

step "build examples/ against the prefix"
cmake -S "$root/examples" -B "$work/example" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/example-configure.log" \
    || { cat "$work/example-configure.log"; fail "example configure failed"; }
found=$(sed -n 's/^implode_DIR:PATH=//p' "$work/example/CMakeCache.txt")
[[ $found == "$prefix/lib/cmake/implode" ]] || fail "example found implode in '$found', not in the prefix"
cmake --build "$work/example" >"$work/example-build.log" || { cat "$work/example-build.log"; fail "example build failed"; }

step "round trip through the examples"
"$work/example/implode_file" c "$data" "$work/data.imp"
[[ $(head -c 2 "$work/data.imp" | od -An -tx1 | tr -d ' \n') == 0006 ]] || fail "stream does not start with 00 06"
stream_size=$(stat -c %s "$work/data.imp")
# Bytes behind the stream are no part of it: explode reports where it ended.
{ cat "$work/data.imp"; printf 'bytes behind the stream'; } >"$work/data.imp+"
report=$("$work/example/implode_file" x "$work/data.imp+" "$work/data.out")
[[ $report == "implode_file: $stream_size bytes of stream expanded to $(stat -c %s "$data") bytes" ]] \
    || fail "explode reported: $report"
cmp "$data" "$work/data.out"
"$work/example/implode_memory" "$data" | grep -q ', identical$' || fail "one-shot round trip failed"
printf 'check-install: %s bytes -> %s bytes -> %s bytes, identical\n' \
    "$(stat -c %s "$data")" "$(stat -c %s "$work/data.imp")" "$(stat -c %s "$work/data.out")"
echo "check-install: passed"
