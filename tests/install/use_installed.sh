#!/usr/bin/env bash
# Uses an installed zorbek the way its users would, and checks each result:
#   - PREFIX/bin/zorbek packs a file of a few kinds of data, and the package
#     unpacks it, byte for byte, leaving no TEMPFILE;
#   - examples/ is built against the library with CMake's
#     find_package(implode), linking implode::implode (static) and, once
#     more, implode::implode_shared, and compiled by hand with
#     `pkg-config --cflags --libs implode`; each build compresses the file
#     and expands it again (the streaming calls with bytes behind the stream,
#     which explode must say it left, and the one-shot calls). A shared build
#     must load the installed libimplode.so.1, and a static one must not need
#     it;
#   - the work-size check (consumer/), built against the installed header
#     and each library, must find the header's constants.
# Usage: use_installed.sh PREFIX LIBDIR WORK
#   PREFIX: the install prefix; LIBDIR: its library directory (where
#   pkgconfig/implode.pc is); WORK: a scratch directory, empty or new.
set -euo pipefail

[[ $# -eq 3 ]] || { echo "usage: use_installed.sh PREFIX LIBDIR WORK" >&2; exit 2; }
prefix=$1 libdir=$2 work=$3
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
here=$root/tests/install

fail() { printf 'use_installed: %s\n' "$*" >&2; exit 1; }
step() { printf '== %s\n' "$*"; }

# The file a program's libimplode.so.1 resolves to, or nothing.
loaded_implode() {
    ldd "$1" | sed -n 's/^[[:space:]]*libimplode[.]so[.]1 => \([^ ]*\) .*/\1/p'
}
expect_shared() {
    local found
    found=$(loaded_implode "$1")
    [[ -n $found ]] || fail "$1 does not load libimplode.so.1"
    [[ $(realpath "$found") == $(realpath "$libdir/libimplode.so.1") ]] \
        || fail "$1 loads $found, not the one in $libdir"
}
expect_static() {
    if readelf -d "$1" | grep -q 'libimplode'; then
        fail "$1 needs a libimplode at run time"
    fi
}

round_trip() { # directory holding implode_file and implode_memory, tag
    local dir=$1 tag=$2
    "$dir/implode_file" c "$data" "$work/$tag.imp"
    [[ $(head -c 2 "$work/$tag.imp" | od -An -tx1 | tr -d ' \n') == 0006 ]] \
        || fail "$tag: the stream does not start with 00 06"
    local stream_size
    stream_size=$(stat -c %s "$work/$tag.imp")
    # Bytes behind the stream are no part of it: explode reports where it ended.
    { cat "$work/$tag.imp"; printf 'bytes behind the stream'; } >"$work/$tag.imp+"
    local report
    report=$("$dir/implode_file" x "$work/$tag.imp+" "$work/$tag.out")
    [[ $report == "implode_file: $stream_size bytes of stream expanded to $(stat -c %s "$data") bytes" ]] \
        || fail "$tag: explode reported: $report"
    cmp "$data" "$work/$tag.out"
    "$dir/implode_memory" "$data" | grep -q ', identical$' || fail "$tag: one-shot round trip failed"
    printf 'use_installed: %s: %s bytes -> %s bytes -> identical\n' "$tag" "$(stat -c %s "$data")" "$stream_size"
}

cmake_build() { # source, build dir, options...
    local source=$1 build=$2
    shift 2
    cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "$@" >"$build.log" 2>&1 \
        || { cat "$build.log"; fail "configure of $source failed"; }
    local found
    found=$(sed -n 's/^implode_DIR:PATH=//p' "$build/CMakeCache.txt")
    [[ $(realpath "$found") == $(realpath "$libdir/cmake/implode") ]] \
        || fail "$source found implode in '$found', not in $libdir"
    cmake --build "$build" >>"$build.log" 2>&1 || { cat "$build.log"; fail "build of $source failed"; }
}

mkdir -p "$work"
step "data"
data=$work/data.bin
{
    cat "$prefix/bin/zorbek" "$root/man/zorbek.1"
    seq 1 30000
    head -c 200000 /dev/zero
    head -c 300000 /dev/urandom
} >"$data"

step "pack and unpack with $prefix/bin/zorbek"
mkdir "$work/run"
cp "$data" "$work/run/DATA.BIN"
(
    cd "$work/run"
    "$prefix/bin/zorbek" INFILE=DATA.BIN OUTFILE=PKG
    ./PKG INFILE=PKG OUTFILE=COPY.BIN
    cmp DATA.BIN COPY.BIN
    [[ ! -e TEMPFILE ]] || fail "TEMPFILE left behind after a successful run"
)

step "examples/ with CMake, static library"
cmake_build "$root/examples" "$work/cmake-static"
expect_static "$work/cmake-static/implode_file"
round_trip "$work/cmake-static" cmake-static

step "examples/ with CMake, shared library"
cmake_build "$root/examples" "$work/cmake-shared" -DIMPLODE_EXAMPLES_SHARED=ON
expect_shared "$work/cmake-shared/implode_file"
round_trip "$work/cmake-shared" cmake-shared

step "examples/ with pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
flags=$(pkg-config --cflags --libs implode) || fail "pkg-config does not know implode"
mkdir "$work/pkg-config"
for example in implode_file implode_memory; do
    # shellcheck disable=SC2086 # the flags are words
    c++ -O2 -Wall -Wextra -Werror "$root/examples/$example.cpp" $flags -o "$work/pkg-config/$example"
done
# A prefix outside the loader's search path is found through LD_LIBRARY_PATH.
export LD_LIBRARY_PATH=$libdir
expect_shared "$work/pkg-config/implode_file"
round_trip "$work/pkg-config" pkg-config

step "work areas: the installed header against the installed libraries"
cmake_build "$here/consumer" "$work/consumer"
expect_static "$work/consumer/work_sizes_static"
expect_shared "$work/consumer/work_sizes_shared"
"$work/consumer/work_sizes_static"
"$work/consumer/work_sizes_shared"
# shellcheck disable=SC2086
c++ -Wall -Wextra -Werror "$here/consumer/work_sizes.cpp" $flags -o "$work/work_sizes_pkg_config"
expect_shared "$work/work_sizes_pkg_config"
"$work/work_sizes_pkg_config"
echo "use_installed: passed"
