#!/usr/bin/env bash
# Makes the Wine prefixes the install tests read: a 32-bit one and a 64-bit
# one, each with the game's uninstall entry and a few test values written by
# Wine's own reg tool, so the tests read system.reg exactly as Wine saves it.
set -eu
. "$(dirname "$0")/../../scripts/lib/wine-env.sh"
out=$1
rm -rf "$out"
mkdir -p "$out"
test_key='HKLM\Software\QuillmoorTest'

make_prefix() {  # directory, arch
  if [ "$2" = win64 ]; then qm_make_prefix real "$1" win64 game; else qm_make_prefix real "$1" game; fi
  wine reg add "$test_key" /v Args /t REG_SZ /d 'C:\WIN\UNINST.EXE /U C:\GAME\INSTALL.LOG' /f >/dev/null
  wine reg add "$test_key" /v Expand /t REG_EXPAND_SZ /d '%ProgramFiles%\Quillmoor\UNINST.EXE' /f >/dev/null
  wine reg add "$test_key" /v Escapes /t REG_SZ /d "$(printf 'tab\there "quoted" back\\slash')" /f >/dev/null
  wine reg add "$test_key" /v Empty /t REG_SZ /d '' /f >/dev/null
  wine reg add "$test_key" /v Binary /t REG_BINARY /d 414243004445 /f >/dev/null
  wine reg add "$test_key" /v Long /t REG_SZ /d "$(printf 'x%.0s' $(seq 300))" /f >/dev/null
  if [ "$2" = win64 ]; then
    # What a 64-bit program would see; a 32-bit installer must not.
    wine reg add "HKLM\\$QM_GAME_KEY" /v UninstallString /t REG_SZ /d 'C:\Games\Native64\UNINST.EXE' /f /reg:64 >/dev/null
  fi
  wineserver -w
}

# The two are independent (each has its own Wine server), so make them side by side.
make_prefix "$out/win32" win32 & a=$!
make_prefix "$out/win64" win64 & b=$!
wait $a && wait $b
