#!/usr/bin/env bash
# Makes a 32-bit Wine prefix in which the game is installed: its uninstall
# entry written by Wine's own reg tool, and the game directory with the
# subdirectories of the patch's tree.
set -eu
prefix=$1
tree=$2
here=$(dirname "$0")
"$here/../../cmake/wine-prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmoor' \
  /v UninstallString /t REG_SZ /d 'C:\Games\Quillmoor\UNINST.EXE' /f >/dev/null 2>&1
wineserver -w
grep -q 'Uninstall\\\\Quillmoor\]' "$prefix/system.reg"
"$here/../../scripts/demo-game.sh" reset "$prefix" "$tree"
