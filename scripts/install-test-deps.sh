#!/usr/bin/env bash
# Installs everything the build and the whole test suite need on a Debian 12
# machine: compilers and CMake, GoogleTest/GoogleMock, Google Benchmark, clang
# with its fuzzing runtime, the manual-page tools, and the four independent
# implode peers the interop tests run (pklib from libstorm-dev, dynamite,
# node-pkware from the npm registry, pinned by tests/peers/node's lockfile,
# and blast, built from the zlib sources in Debian's libz-mingw-w64 source
# package, pinned by its checksum),
# and strace, setpriv and prlimit, which the fault tests use to fail system
# calls, to act as a second user and to hold that user to a few processes;
# for the Windows build mingw-w64 with the posix thread model, GoogleTest's
# sources to cross-build, Wine to run the results, and openssl and
# osslsigncode to sign packages as a publisher would; for the DOS build the
# 32-bit C library headers that g++ -m16 needs for the libstdc++ headers,
# DOSBox to run the results, and dosfstools and mtools for the FAT12 disk
# images of its full-disk tests; for the Debian packages dpkg-dev and file
# (which cpack's dependency and shlibs generation run), lintian, and
# pkg-config to build against the library.
#
# Idempotent: running it again changes nothing. Runs as root, or through sudo
# when started by another user. Any failure stops it with a non-zero status.
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "install-test-deps.sh: must run as root (or with sudo available)" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Waits for another package run instead of failing at once on its lock.

packages=(
    build-essential cmake g++
    libgtest-dev libgmock-dev
    libbenchmark-dev
    clang libclang-rt-14-dev
    mandoc groff-base
    zlib1g-dev
    python3
    libstorm-dev
    dynamite
    nodejs
    strace util-linux
    mingw-w64 g++-mingw-w64-x86-64-posix googletest
    wine wine64
    openssl osslsigncode
    libc6-dev-i386 dosbox dosfstools mtools
    dpkg-dev file lintian pkgconf
    curl xz-utils
)

echo "install-test-deps.sh: apt-get update"
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update
echo "install-test-deps.sh: installing ${packages[*]}"
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${packages[@]}"

# Debian's nodejs ships npm as a separate package; some Node.js builds bundle
# npm and conflict with that package, so it is only added when npm is missing.
if ! command -v npm >/dev/null 2>&1; then
    echo "install-test-deps.sh: installing npm"
    "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends npm
fi

echo "install-test-deps.sh: npm ci in tests/peers/node"
(cd "$repo_root/tests/peers/node" && npm ci --no-audit --no-fund)

# blast: Debian builds no program of it, but the zlib sources in the
# libz-mingw-w64 source package carry it (contrib/blast). The archive is
# fetched from Debian's archive and used only if its SHA-256 is the pinned
# one; blast.c's own test program (-DTEST) is a decoder from standard input
# to standard output.
blast_dir="$repo_root/tests/peers/blast"
blast_archive_url="http://deb.debian.org/debian/pool/main/libz/libz-mingw-w64/libz-mingw-w64_1.2.13+dfsg.orig.tar.xz"
blast_archive_sha256="30b3e8ebc9a37224e1c4a0976218d542b9904bf7601f3b087e3bfb32275c0ae2"
if [ ! -x "$blast_dir/blast" ]; then
    echo "install-test-deps.sh: building blast from $blast_archive_url"
    blast_tmp=$(mktemp -d)
    trap 'rm -rf "$blast_tmp"' EXIT
    curl --fail --silent --show-error --location --retry 3 -o "$blast_tmp/zlib.tar.xz" "$blast_archive_url"
    echo "$blast_archive_sha256  $blast_tmp/zlib.tar.xz" | sha256sum --check --quiet -
    tar -xJf "$blast_tmp/zlib.tar.xz" -C "$blast_tmp" zlib-1.2.13/contrib/blast/blast.c zlib-1.2.13/contrib/blast/blast.h
    mkdir -p "$blast_dir"
    cc -O2 -DTEST -o "$blast_dir/blast.tmp" "$blast_tmp/zlib-1.2.13/contrib/blast/blast.c"
    mv "$blast_dir/blast.tmp" "$blast_dir/blast"
    rm -rf "$blast_tmp"
    trap - EXIT
fi

# Fail now, not at test time, if a peer did not end up usable.
missing=0
for tool in cmake g++ clang node npm dynamite mandoc groff python3 strace setpriv prlimit \
    x86_64-w64-mingw32-g++-posix wine wineserver wineboot openssl osslsigncode dosbox mcopy \
    cpack dpkg-shlibdeps dpkg-architecture file lintian pkg-config; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "install-test-deps.sh: $tool is still missing" >&2
        missing=1
    fi
done
if [ ! -e /usr/lib/libstorm.so ] && ! ls /usr/lib/*/libstorm.so >/dev/null 2>&1; then
    echo "install-test-deps.sh: libstorm.so (libstorm-dev) is still missing" >&2
    missing=1
fi
# mkfs.fat lives in /usr/sbin, which a user's PATH may not have.
if [ ! -x /usr/sbin/mkfs.fat ] && [ ! -x /sbin/mkfs.fat ]; then
    echo "install-test-deps.sh: mkfs.fat (dosfstools) is still missing" >&2
    missing=1
fi
if [ ! -f /usr/include/x86_64-linux-gnu/gnu/stubs-32.h ]; then
    echo "install-test-deps.sh: the 32-bit C library headers (libc6-dev-i386) are missing" >&2
    missing=1
fi
if [ ! -f /usr/src/googletest/CMakeLists.txt ]; then
    echo "install-test-deps.sh: GoogleTest sources (googletest) are missing from /usr/src/googletest" >&2
    missing=1
fi
if [ ! -x "$blast_dir/blast" ]; then
    echo "install-test-deps.sh: blast is missing from tests/peers/blast" >&2
    missing=1
fi
if [ ! -f "$repo_root/tests/peers/node/node_modules/node-pkware/package.json" ]; then
    echo "install-test-deps.sh: node-pkware is missing from tests/peers/node/node_modules" >&2
    missing=1
fi
if [ "$missing" -ne 0 ]; then
    exit 1
fi
echo "install-test-deps.sh: done"
