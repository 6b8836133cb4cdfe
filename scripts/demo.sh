#!/usr/bin/env bash
# Builds zorbek and does its main job once: packs a file into a package, runs
# the package to unpack it, and compares the result with the original.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if ! command -v cmake >/dev/null 2>&1 || ! command -v g++ >/dev/null 2>&1; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends cmake g++ make
fi
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DZORBEK_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)" --target zorbek

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp build/release/src/zorbek "$work/zorbek"
cp README.md "$work/readme.md"
cd "$work"
set -x
./zorbek INFILE=readme.md OUTFILE=readme.pkg
./README.PKG INFILE=readme.md OUTFILE=copy.md
cmp readme.md COPY.MD
set +x
ls -l zorbek README.PKG readme.md COPY.MD
echo "demo.sh: the package restored the file byte for byte"
