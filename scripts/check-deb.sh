#!/usr/bin/env bash
# Shows that the Debian packages are sound, work once installed, and leave
# nothing behind:
#   1. configures a Release build for /usr in a temporary folder, builds it
#      and runs `cpack -G DEB`: zorbek, libimplode1 and libimplode-dev, each at
#      the project's version;
#   2. lintian reports no error and no warning on any of them;
#   3. installs them with dpkg -i (a trap purges them again whatever happens),
#      checks the installed files, packs and unpacks a file with
#      /usr/bin/zorbek, and builds against the installed library with CMake
#      and with pkg-config (tests/install/use_installed.sh);
#   4. purges them, and checks that no file they installed remains and that
#      the dynamic linker's cache has forgotten the library.
# Usage: scripts/check-deb.sh   (as root, or with sudo; from anywhere). It
# refuses to start while any of the three packages is installed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
packages=(zorbek libimplode1 libimplode-dev)

step() { printf '== %s\n' "$*"; }
fail() { printf 'check-deb: %s\n' "$*" >&2; exit 1; }

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    fail "must run as root (or with sudo available) to install the packages"
fi
for tool in cmake cpack dpkg dpkg-deb flock lintian pkg-config readelf ldconfig; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (scripts/install-test-deps.sh installs it)"
done

# The packages are installed system-wide, so two runs of this check on one
# machine take turns.
lock=/run/lock
[[ -d $lock && -w $lock ]] || lock=${TMPDIR:-/tmp}
exec 9>"$lock/zorbek-check-deb.lock"
flock -w 1800 9 || fail "another run of this check has held $lock/zorbek-check-deb.lock for 30 minutes"

installed() { dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null | grep -qvx 'not-installed'; }
for p in "${packages[@]}"; do
    if installed "$p"; then
        fail "$p is installed already; this check installs and purges it, so remove it first"
    fi
done

# dpkg has no lock timeout of its own: wait while another package run holds
# its lock, as apt-get's DPkg::Lock::Timeout would.
dpkg_locked() {
    local out status tries=0
    while :; do
        status=0
        out=$("${as_root[@]}" dpkg "$@" 2>&1) || status=$?
        if [[ $status -ne 0 && $out == *"lock"* && $tries -lt 120 ]]; then
            tries=$((tries + 1))
            sleep 5
            continue
        fi
        printf '%s\n' "$out"
        return "$status"
    done
}

work=$(mktemp -d "${TMPDIR:-/tmp}/zorbek-deb.XXXXXX")
purge_on_exit=0
cleanup() {
    local status=$?
    if [[ $purge_on_exit -eq 1 ]]; then
        dpkg_locked --purge "${packages[@]}" >/dev/null || status=1
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

step "configure and build (Release, prefix /usr)"
cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr >"$work/configure.log" \
    || { cat "$work/configure.log"; fail "configure failed"; }
cmake --build "$work/build" -j "$jobs" >"$work/build.log" || { cat "$work/build.log"; fail "build failed"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in the build"

step "cpack -G DEB"
(cd "$work/build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
debs=()
for p in "${packages[@]}"; do
    deb=$work/build/${p}_${version}_${arch}.deb
    [[ -f $deb ]] || fail "cpack made no $(basename "$deb")"
    [[ $(dpkg-deb -f "$deb" Package) == "$p" && $(dpkg-deb -f "$deb" Version) == "$version" ]] \
        || fail "$(basename "$deb") is not $p $version"
    debs+=("$deb")
done
count=$(find "$work/build" -maxdepth 1 -name '*.deb' | wc -l)
[[ $count -eq ${#packages[@]} ]] || fail "cpack made $count packages, not ${#packages[@]}"

step "lintian"
lintian --fail-on error,warning --display-info --display-experimental "${debs[@]}" || fail "lintian found errors or warnings"

step "dpkg -i"
# What of the packages' tree stood before them (/usr, /usr/bin...) may stay.
for deb in "${debs[@]}"; do
    dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||'
done | sort -u | while read -r path; do
    if [[ -n $path && -e $path ]]; then
        printf '%s\n' "$path"
    fi
done >"$work/there-before"
purge_on_exit=1
dpkg_locked -i "${debs[@]}" || fail "dpkg -i failed"
for p in "${packages[@]}"; do
    dpkg -L "$p"
done | grep -vx '/[.]' | sort -u >"$work/listed"
grep -qx /usr/bin/zorbek "$work/listed" || fail "dpkg -L lists no /usr/bin/zorbek"
# The ldconfig trigger has run: the cache knows the library.
ldconfig -p | grep -q 'libimplode[.]so[.]1 ' || fail "the linker cache does not know libimplode.so.1"

step "the installed files"
# The program is the build's, byte for byte, and links the library statically.
cmp "$work/build/src/zorbek" /usr/bin/zorbek
if readelf -d /usr/bin/zorbek | grep -q libimplode; then
    fail "/usr/bin/zorbek needs a libimplode at run time"
fi
cmp "$root/man/zorbek.1" <(zcat /usr/share/man/man1/zorbek.1.gz)
cmp "$root/lib/implode/include/implode/implode.h" /usr/include/implode/implode.h
for p in "${packages[@]}"; do
    [[ -f /usr/share/doc/$p/copyright ]] || fail "$p has no copyright file"
    # The changelog's newest entry is the version packed.
    head=$(zcat "/usr/share/doc/$p/changelog.gz" | head -n 1)
    [[ $head == "zorbek ($version) "* ]] || fail "$p: the changelog begins '$head', not with version $version"
done

step "use the installed packages"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
bash "$root/tests/install/use_installed.sh" /usr "/usr/lib/$multiarch" "$work/use"

step "dpkg --purge"
dpkg_locked --purge "${packages[@]}" >/dev/null || fail "dpkg --purge failed"
purge_on_exit=0
left=0
while read -r path; do
    [[ -n $path ]] || continue
    if [[ -e $path || -L $path ]] && ! grep -qxF "$path" "$work/there-before"; then
        printf 'check-deb: left behind: %s\n' "$path" >&2
        left=1
    fi
done <"$work/listed"
[[ $left -eq 0 ]] || fail "the purged packages left files behind"
if ldconfig -p | grep -q 'libimplode[.]so[.]1 '; then
    fail "the linker cache still knows libimplode.so.1"
fi
echo "check-deb: passed"
