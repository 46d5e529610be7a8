#!/usr/bin/env bash
# Runs one win32 binary under Wine in the given prefix and passes its exit code on.
set -u
prefix=$1; shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
