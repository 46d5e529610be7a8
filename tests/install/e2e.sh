#!/usr/bin/env bash
# End to end: the sample patch installed into a game directory inside a Wine
# prefix, found through the prefix's registry, once by the linux build and
# once by the win32 build under Wine; both start from the same game
# directory and must leave identical trees.
#
#   e2e.sh PREFIXES WORK LINUX_RUN PAYLOAD [WIN32_RUN]
set -eu
prefixes=$1 work=$2 linux_run=$3 payload=$4 win32_run=${5:-}
rm -rf "$work"
mkdir -p "$work/tmp"
chmod 700 "$work/tmp"
# The 32-bit prefix of this test run; only this test touches its drive C:.
prefix=$prefixes/win32
. "$(dirname "$0")/../../scripts/lib/wine-env.sh"
qm_wine_env "$prefix"
export TMPDIR=$work/tmp
game=$prefix/drive_c/Games/Quillmoor

# The installed game before the patch: names in other cases than the
# payload's, an older executable, a file the patch does not touch.
reset_game() {
  rm -rf "$prefix/drive_c/Games"
  mkdir -p "$game/SCRIPT"
  printf 'the old executable, longer than nothing' > "$game/QUILLM.EXE"
  chmod 755 "$game/QUILLM.EXE"
  printf 'saved game' > "$game/SAVE01.SAV"
}

reset_game
"$linux_run" --check "$payload"
cp -a "$game" "$work/linux-tree"

if [ -n "$win32_run" ]; then
  reset_game
  wine "$win32_run"
  wineserver -w
  cp -a "$game" "$work/win32-tree"
  diff -r "$work/linux-tree" "$work/win32-tree"
  # Names as they are spelt on disk, not only contents.
  diff <(cd "$work/linux-tree" && find . | sort) <(cd "$work/win32-tree" && find . | sort)
  echo "linux and win32 installs left identical trees"
fi
# No staged file is left behind, and the executable kept its mode.
if find "$work/linux-tree" -name '~qm*' | grep -q .; then echo "staged files left behind"; exit 1; fi
test "$(stat -c %a "$work/linux-tree/QUILLM.EXE")" = 755
test "$(cat "$work/linux-tree/SAVE01.SAV")" = "saved game"
ls "$work/tmp"/quillmoor-*/ | grep -q . && { echo "temporary files left behind"; exit 1; }
echo "end-to-end install passed"
