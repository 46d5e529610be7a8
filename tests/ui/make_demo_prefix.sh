#!/usr/bin/env bash
# Makes a 32-bit Wine prefix in which the game is installed: its uninstall
# entry written by Wine's own reg tool, and the game directory with the
# subdirectories of the patch's tree.
set -eu
here=$(dirname "$0")
. "$here/../../scripts/lib/wine-env.sh"
qm_make_prefix real "$1" game
"$here/../../scripts/demo-game.sh" reset "$1" "$2"
