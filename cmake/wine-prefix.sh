#!/usr/bin/env bash
# Makes a fresh 32-bit Wine prefix for the win32 test binaries.
set -eu
prefix=$1
rm -rf "$prefix"
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
wineserver -w
test -f "$prefix/system.reg"
