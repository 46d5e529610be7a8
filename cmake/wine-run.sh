#!/usr/bin/env bash
# Runs one win32 binary under Wine in the given prefix and passes its exit code on.
set -u
. "$(dirname "$0")/../scripts/lib/wine-env.sh"
qm_wine_env "$1"
qm_need wine
shift
exec wine "$@"
