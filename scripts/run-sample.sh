#!/usr/bin/env bash
# Opens the patch dialog of the sample patch against a demo game installation.
#
# With WINEPREFIX set, the program patches the game registered in that Wine
# prefix. Without it, a demo prefix is made under build/demo: a registry that
# holds the game's uninstall entry and a game directory with version 1.00 of
# the patched files. The dialog is a window when a display answers, the
# terminal otherwise.
#
# It installs the few packages the program's build needs (as root; otherwise
# it names them and stops) and builds in a directory of its own without the
# test suites, so that it is the first command that works on a new machine.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/deps.sh build
cmake -S . -B build/sample -G Ninja -DQM_TESTS=OFF >/dev/null
cmake --build build/sample --target quillmoor-patch
program=$root/build/sample/installer/quillmoor-patch
tree=$root/build/sample/patch/sample-tree

if [ -z "${WINEPREFIX:-}" ]; then
  export WINEPREFIX=$root/build/demo/prefix
  rm -rf "$WINEPREFIX"
  scripts/demo-game.sh prefix "$WINEPREFIX" "$tree"
  echo "Demo game installed in $WINEPREFIX/drive_c/Games/Quillmoor"
fi

game=$WINEPREFIX/drive_c/Games/Quillmoor
# What the game directory held before the run, to tell afterwards whether
# the run changed it: exit code 0 also stands for Exit pressed.
before=""
[ -d "$game" ] && before=$(scripts/demo-game.sh digest "$WINEPREFIX")

set +e
"$program"
rc=$?
set -e
echo "The installer ended with exit code $rc."
if [ -d "$tree" ] && [ -d "$game" ]; then
  if scripts/demo-game.sh matches "$WINEPREFIX" "$tree" 2>/dev/null; then
    echo "The game in $game is patched: every file matches the sample patch."
  elif [ -n "$before" ] && [ "$(scripts/demo-game.sh digest "$WINEPREFIX")" = "$before" ]; then
    if [ $rc -eq 0 ]; then
      echo "Exit was chosen: the game in $game was not changed."
    else
      echo "The game in $game was not changed."
    fi
  else
    echo "The game in $game is not (fully) patched."
  fi
fi
exit $rc
