# shellcheck shell=bash
# Sourced, not run. The Wine environment of every script here that runs Wine,
# and the one maker of the Wine prefixes that the tests, the demo and the
# benchmarks run against.
#
#   qm_wine_env PREFIX [WINEDEBUG]
#       exports WINEPREFIX and the settings that keep Wine quiet (WINEDEBUG
#       -all unless given) and keep it from offering to install Mono and Gecko
#   qm_make_prefix real DIR [win64] [game]
#       a fresh prefix in DIR made by Wine itself (wineboot; 32-bit unless
#       win64), its server ended so that system.reg is written; takes a while
#   qm_make_prefix fake DIR [win64] [game|game64|game-user]
#       what the linux program reads of a prefix: drive C: (dosdevices/c: ->
#       ../drive_c) and a system.reg in Wine's text format (and a user.reg
#       with game-user)
# With "game", the game's uninstall entry is in the registry: written by
# Wine's reg tool in a real prefix, as text in a fake one, where a 32-bit
# program looks (below Wow6432Node in a 64-bit prefix). A fake prefix can
# hold it elsewhere instead: game64 in the 64-bit view of a 64-bit prefix,
# game-user in the user's registry. Either kind is left with its environment
# exported (qm_wine_env DIR).

. "$(dirname "${BASH_SOURCE[0]}")/need.sh"

QM_GAME_KEY='Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmoor'
QM_GAME_UNINSTALL='C:\Games\Quillmoor\UNINST.EXE'

qm_wine_env() {  # prefix [winedebug]
  export WINEPREFIX=$1 WINEDEBUG=${2:--all} WINEDLLOVERRIDES="mscoree,mshtml="
}

qm_make_prefix() {  # real|fake dir [win64] [game|game64|game-user]
  local kind=$1 dir=$2 arch=win32 game=no where="" option
  shift 2
  for option in "$@"; do
    case $option in
      win64) arch=win64 ;;
      game) game=yes ;;
      game64|game-user) where=$option ;;
      *) echo "qm_make_prefix: unknown option $option" >&2; return 2 ;;
    esac
  done
  case $kind in
    real)
      qm_need wine wineboot wineserver
      rm -rf "$dir"
      mkdir -p "$dir"
      qm_wine_env "$dir"
      WINEARCH=$arch wineboot -i >/dev/null 2>&1 || true
      if [ $game = yes ]; then
        wine reg add "HKLM\\$QM_GAME_KEY" /v UninstallString /t REG_SZ /d "$QM_GAME_UNINSTALL" /f >/dev/null 2>&1
      fi
      wineserver -w
      test -f "$dir/system.reg" || { echo "Wine wrote no registry in $dir" >&2; return 1; }
      ;;
    fake)
      [ "$where" != game64 ] || [ $arch = win64 ] || { echo "qm_make_prefix: game64 needs win64" >&2; return 2; }
      mkdir -p "$dir/dosdevices" "$dir/drive_c"
      ln -sfn ../drive_c "$dir/dosdevices/c:"
      qm_wine_env "$dir"
      # The form Wine saves it in: names with their backslashes doubled.
      # A 32-bit program's view of the machine in a 64-bit prefix is below
      # Wow6432Node; the user's registry has no such view.
      local key=$QM_GAME_KEY rest=${QM_GAME_KEY#Software\\}
      if [ $arch = win64 ] && [ -z "$where" ]; then key="Software\\Wow6432Node\\$rest"; fi
      local entry
      entry=$(printf '\n[%s] 1766275200\n#time=1dc71f2a7b4c000\n"UninstallString"="%s"' \
        "${key//\\/\\\\}" "${QM_GAME_UNINSTALL//\\/\\\\}")
      {
        printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=%s\n' $arch
        if [ $game = yes ] || [ "$where" = game64 ]; then printf '%s\n' "$entry"; fi
      } >"$dir/system.reg"
      if [ "$where" = game-user ]; then
        {
          printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=%s\n' $arch
          printf '%s\n' "$entry"
        } >"$dir/user.reg"
      fi
      ;;
    *)
      echo "qm_make_prefix: unknown kind $kind" >&2
      return 2
      ;;
  esac
  if [ $game = yes ]; then
    # Wine's reg tool in a 64-bit prefix writes where a 32-bit program looks.
    local rest=${QM_GAME_KEY#Software\\}
    grep -qiE "^\[Software\\\\\\\\(Wow6432Node\\\\\\\\)?${rest//\\/\\\\\\\\}\]" "$dir/system.reg" ||
      { echo "the game's uninstall entry is not in $dir/system.reg" >&2; return 1; }
  fi
}
