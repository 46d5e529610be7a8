#!/usr/bin/env bash
# Makes a fresh 32-bit Wine prefix for the win32 test binaries.
set -eu
. "$(dirname "$0")/../scripts/lib/wine-env.sh"
qm_make_prefix real "$1"
