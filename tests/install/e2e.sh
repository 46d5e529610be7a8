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
  # The backup's list names the files as each program spelt the paths it
  # was given; on a drive they are matched without regard to case.
  diff -r -x BACKUP.LST "$work/linux-tree" "$work/win32-tree"
  diff <(tr a-z A-Z < "$work/linux-tree/QMPATCH.BAK/BACKUP.LST") \
       <(tr a-z A-Z < "$work/win32-tree/QMPATCH.BAK/BACKUP.LST")
  # Names as they are spelt on disk, not only contents.
  diff <(cd "$work/linux-tree" && find . | sort) <(cd "$work/win32-tree" && find . | sort)
  echo "linux and win32 installs left identical trees"
fi
# Names Windows reads in its own ways: members without an extension, names in
# the ANSI code page, and a game path from the registry that ends in a dot.
# Both programs must leave the same tree: README replaced rather than a
# README. beside it, the new names in UTF-8 as Wine makes them.
set_uninstall() {
  wine reg add "HKLM\\$QM_GAME_KEY" /v UninstallString /t REG_SZ /d "$1" /f >/dev/null
  wineserver -w
}
reset_names() {
  rm -rf "$prefix/drive_c/Games"
  mkdir -p "$game/SCRIPT"
  printf 'the old readme' > "$game/README"
  printf 'the old end' > "$game/SCRIPT/END"
}
trap 'set_uninstall "$QM_GAME_UNINSTALL"' EXIT
set_uninstall 'C:\Games\Quillmoor.\UNINST.EXE'
reset_names
"$linux_run" --names
cp -a "$game" "$work/linux-names"
if [ -n "$win32_run" ]; then
  reset_names
  wine "$win32_run" --names
  wineserver -w
  cp -a "$game" "$work/win32-names"
  # The backup's list holds the paths as each program was given them (the
  # Windows one in its code page, with the dot Windows cuts).
  diff -r -x BACKUP.LST "$work/linux-names" "$work/win32-names"
  diff <(cd "$work/linux-names" && find . | sort) <(cd "$work/win32-names" && find . | sort)
  echo "linux and win32 installs left identical trees for the names Windows cuts and converts"
fi
names=$(cd "$work/linux-names" && find . -path ./QMPATCH.BAK -prune -o -print | LC_ALL=C sort | tr '\n' ' ')
expected=$(printf '%s ' . ./CAF$'\xc3\x89'.TXT ./NOTES ./README ./SCRIPT ./SCRIPT/END \
  ./SCRIPT/$'\xc3\x80'BORD.SCR ./$'\xe2\x82\xac\xc2\x81'.DAT)
[ "$names" = "$expected" ] || { echo "names: $names, not $expected"; exit 1; }
test "$(cat "$work/linux-names/README")" = "the new readme"
test "$(cat "$work/linux-names/SCRIPT/END")" = "the new end"

# Links another user planted in the game directory: a file in place of the
# executable leading to a victim's file, a subdirectory leading elsewhere.
# Neither program writes through them; both leave them as they are, name
# what they could not write, and so change nothing.
set_uninstall "$QM_GAME_UNINSTALL"
victim=$work/victim/.profile
reset_links() {
  rm -rf "$prefix/drive_c/Games" "$work/victim" "$work/elsewhere"
  mkdir -p "$game" "$work/victim" "$work/elsewhere"
  printf "the victim's profile" > "$victim"
  ln -s "$victim" "$game/QUILLM.EXE"
  ln -s "$work/elsewhere" "$game/SCRIPT"
}
check_links() {  # program's output
  grep -qF 'Nothing was changed: 3 of 4 files could not be written: QUILLM.EXE, SCRIPT\END.SCR, SCRIPT\INTRO.SCR.' <<<"$1" ||
    { echo "unexpected outcome: $1"; exit 1; }
  test "$(cat "$victim")" = "the victim's profile"
  test -z "$(ls -A "$work/elsewhere")"
  test "$(readlink "$game/QUILLM.EXE")" = "$victim"
  test "$(readlink "$game/SCRIPT")" = "$work/elsewhere"
  test ! -e "$game/FREE.DAT"
}
reset_links
check_links "$("$linux_run" --links)"
if [ -n "$win32_run" ]; then
  reset_links
  out=$(wine "$win32_run" --links)
  wineserver -w
  check_links "$out"
fi
echo "planted links were left as they are"

# No staged file or journal is left behind, the original executable is in
# the backup, and the executable kept its mode.
if find "$work/linux-tree" -name '~qm*' -o -name QMPATCH.JNL | grep -q .; then echo "staged files left behind"; exit 1; fi
test "$(cat "$work/linux-tree/QMPATCH.BAK/00000000")" = "the old executable, longer than nothing"
test "$(stat -c %a "$work/linux-tree/QUILLM.EXE")" = 755
test "$(cat "$work/linux-tree/SAVE01.SAV")" = "saved game"
ls "$work/tmp"/quillmoor-*/ | grep -q . && { echo "temporary files left behind"; exit 1; }
echo "end-to-end install passed"
