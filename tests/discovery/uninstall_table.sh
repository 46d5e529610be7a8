#!/usr/bin/env bash
# The forms of the game's uninstall entry, written by Wine's own reg tool
# into a 64-bit prefix, each installed by the linux program and by the win32
# program under Wine from the same game directory; both must come to the
# same outcome and leave the same tree.
#
#   uninstall_table.sh PREFIX WORK TREE LINUX_RUN [WIN32_RUN]
#
# PREFIX is the install tests' 64-bit prefix (make_prefixes.sh): a second
# one would take another gigabyte. Its entries and drive C: are put back as
# they were when the test ends.
set -eu
prefix=$1 work=$2 tree=$3 linux_run=$4 win32_run=${5:-}
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
# shellcheck source=../../scripts/lib/wine-env.sh
. "$scripts/lib/wine-env.sh"
demo=$scripts/demo-game.sh
rm -rf "$work"
mkdir -p "$work/tmp"
chmod 700 "$work/tmp"
qm_wine_env "$prefix"
export TMPDIR=$work/tmp
grep -q '^#arch=win64' "$prefix/system.reg"
[ ! -e "$prefix/drive_c/Games" ] || { echo "$prefix already has a C:\Games"; exit 1; }
game=$prefix/drive_c/Games/Quillmoor
machine='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmoor'
user='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmoor'
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# One entry: where (machine32, machine64, user), value, data.
add() {
  case $1 in
    machine32) wine reg add "$machine" /v "$2" /t REG_SZ /d "$3" /f /reg:32 >/dev/null;;
    machine64) wine reg add "$machine" /v "$2" /t REG_SZ /d "$3" /f /reg:64 >/dev/null;;
    user) wine reg add "$user" /v "$2" /t REG_SZ /d "$3" /f >/dev/null;;
  esac
}
# The keys stores write in place of the game's own entry.
gog='HKLM\Software\GOG.com\Games\1207658924'
gog_uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\1207658924_is1'
steam_app='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Steam App 2400020'
clear_entries() {
  local key view
  for key in "$machine" "$gog" "$gog_uninstall" "$steam_app"; do
    for view in 32 64; do wine reg delete "$key" /f /reg:$view >/dev/null 2>&1 || true; done
  done
  wine reg delete "$user" /f >/dev/null 2>&1 || true
}

# The game as the case wants it before the patch.
reset_game() {  # how: full, no-marker, no-script
  "$demo" reset "$prefix" "$tree"
  case $1 in
    no-marker) find "$game" -maxdepth 1 -iname quillm.exe -delete;;
    no-script) rm -rf "$game/script";;
  esac
}

# Runs one program against the game; leaves its output in $work/out and
# its exit code in $rc.
run() {  # linux|win32, how
  reset_game "$2"
  before=$("$demo" digest "$prefix")
  set +e
  if [ "$1" = linux ]; then
    "$linux_run" >"$work/out" 2>&1
  else
    wine "$win32_run" >"$work/out" 2>&1
  fi
  rc=$?
  set -e
  tr -d '\r' <"$work/out" >"$work/out.txt"
}

check_case() {  # name, how, expected rc, expected text (a fixed string of the output)
  local name=$1 how=$2 want_rc=$3 want_text=$4 linux_tree="" target
  wineserver -w  # system.reg and user.reg are written when the server ends
  for target in linux win32; do
    [ "$target" = win32 ] && [ -z "$win32_run" ] && continue
    run $target "$how"
    [ "$rc" = "$want_rc" ] || fail "$name ($target): exit $rc, not $want_rc: $(cat "$work/out.txt")"
    grep -qF -- "$want_text" "$work/out.txt" || fail "$name ($target): no \"$want_text\" in: $(cat "$work/out.txt")"
    if [ "$want_rc" = 0 ]; then
      "$demo" matches "$prefix" "$tree" >/dev/null || fail "$name ($target): the game does not match the patch"
    else
      [ "$("$demo" digest "$prefix")" = "$before" ] || fail "$name ($target): the game directory was changed"
    fi
    ls "$work/tmp"/quillmoor-*/ 2>/dev/null | grep -q . && fail "$name ($target): temporary files left behind"
    if [ "$target" = linux ]; then
      linux_tree=$(cd "$game" && find . | sort)
    elif [ "$(cd "$game" && find . | sort)" != "$linux_tree" ]; then
      fail "$name: linux and win32 left different trees"
    fi
  done
  echo "$name: done"
}

# The entries make_prefixes.sh wrote, and no game directory.
restore() {
  local rc=$?
  set +e
  clear_entries
  wine reg add "$machine" /v UninstallString /t REG_SZ /d 'C:\Games\Quillmoor\UNINST.EXE' /f >/dev/null
  wine reg add "$machine" /v UninstallString /t REG_SZ /d 'C:\Games\Native64\UNINST.EXE' /f /reg:64 >/dev/null
  wineserver -w
  rm -rf "$prefix/drive_c/Games"
  exit $rc
}
trap restore EXIT

clear_entries
add machine32 UninstallString '"C:\Games\Quillmoor\unins000.exe" /SILENT'
check_case "quoted with arguments" full 0 "Installation complete. (126 of 126 written)"

clear_entries
add machine32 UninstallString 'C:\Games\Removed\UNINST.EXE'
add machine32 InstallLocation 'C:\Games\Quillmoor'
check_case "InstallLocation, UninstallString broken" full 0 "Installation complete. (126 of 126 written)"

clear_entries
add user UninstallString 'C:\Games\Quillmoor\UNINST.EXE'
check_case "only in user.reg" full 0 "Installation complete. (126 of 126 written)"

clear_entries
add machine64 UninstallString 'C:\Games\Quillmoor\UNINST.EXE'
check_case "only in the 64-bit view" full 0 "Installation complete. (126 of 126 written)"

clear_entries
add machine32 UninstallString 'C:\Games\Quillmoor\UNINST.EXE'
check_case "no marker file" no-marker 10 'C:\Games\Quillmoor\ does not hold QUILLM.EXE'

check_case "no script subdirectory" no-script 0 "Installation complete. Created: "
grep -qF "(126 of 126 written)" "$work/out.txt" || fail "no script subdirectory: $(cat "$work/out.txt")"

# No entry of the game's own, as no Windows installer of it ran: GOG's
# key, GOG's uninstall entry and the Windows Steam client's, in either view.
clear_entries
wine reg add "$gog" /v path /t REG_SZ /d 'C:\Games\Quillmoor' /f /reg:32 >/dev/null
wine reg add "$gog" /v gameName /t REG_SZ /d 'Quillmoor' /f /reg:32 >/dev/null
check_case "GOG's key, 32-bit view" full 0 "Installation complete. (126 of 126 written)"
clear_entries
wine reg add "$gog_uninstall" /v InstallLocation /t REG_SZ /d 'C:\Games\Quillmoor\' /f /reg:64 >/dev/null
check_case "GOG's uninstall entry, 64-bit view" full 0 "Installation complete. (126 of 126 written)"
clear_entries
wine reg add "$steam_app" /v InstallLocation /t REG_SZ /d 'C:\Games\Quillmoor' /f /reg:32 >/dev/null
check_case "the Steam client's entry" full 0 "Installation complete. (126 of 126 written)"
# A store's entry whose directory lacks the game is no copy of it.
check_case "a store's entry without the marker" no-marker 10 "Cannot find installed game path."

# No entry at all: the program put in the game folder and started there
# finds the folder it is in.
if [ -n "$win32_run" ]; then
  clear_entries
  wineserver -w
  reset_game full
  cp "$win32_run" "$game/"
  set +e
  (cd / && wine 'C:\Games\Quillmoor\'"$(basename "$win32_run")" >"$work/out" 2>&1)
  rc=$?
  set -e
  rm -f "$game/$(basename "$win32_run")"
  tr -d '\r' <"$work/out" >"$work/out.txt"
  [ "$rc" = 0 ] && grep -qF "Installation complete." "$work/out.txt" ||
    fail "the program in the game folder (win32): exit $rc: $(cat "$work/out.txt")"
  "$demo" matches "$prefix" "$tree" >/dev/null || fail "the program in the game folder (win32): not patched"
  echo "the program in the game folder (win32): done"
fi

[ $failures -eq 0 ] || exit 1
echo "uninstall table passed"
