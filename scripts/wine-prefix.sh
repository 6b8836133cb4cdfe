#!/bin/sh
# wine-prefix.sh PREFIX start|stop
#
# start: a persistent wineserver for PREFIX (each Wine start without one
# costs seconds), and the prefix initialised once. stop: ends that server.
# The tests run Windows programs only through this prefix, so they never
# touch ~/.wine. Missing Wine is an error, never a reason to skip.
set -eu
prefix=$1
export WINEPREFIX="$prefix" WINEDEBUG=-all
for tool in wine wineserver wineboot; do
    command -v "$tool" >/dev/null 2>&1 || { echo "wine-prefix.sh: $tool is missing" >&2; exit 1; }
done
case $2 in
start)
    mkdir -p "$prefix"
    # Started first, so that the services wineboot starts stay with it. A
    # server that is already running answers with status 2, which is fine.
    wineserver -p </dev/null >/dev/null 2>&1 || [ $? -eq 2 ]
    # Its services outlive it: they must not hold the caller's pipes open.
    wineboot -i </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: wine-prefix.sh PREFIX start|stop" >&2
    exit 64
    ;;
esac
