#!/usr/bin/env bash
# End to end: the sample patch installed into a game directory inside a Wine
# prefix, found through the prefix's registry, once by the linux build and
# once by the win32 build under Wine; both start from the same game
# directory and must leave identical trees. Then what each program refuses
# before it writes anything: a damaged copy of itself, a game already at the
# new version or at an unknown one, the game running, too little room.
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
. "$(dirname "$0")/../../scripts/lib/bytes.sh"
qm_wine_env "$prefix"
[ -z "$win32_run" ] || qm_need wine wineserver
export TMPDIR=$work/tmp
game=$prefix/drive_c/Games/Quillmoor
# The game's version 1.00 as the sample patch was built against it.
base=$(dirname "$payload")/base/1.00
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The installed game before the patch: names in other cases than the
# payload's, the executable at version 1.00, a file the patch does not touch.
fill_game() {
  mkdir -p "$game/SCRIPT"
  if [ -f "$base/quillm.exe" ]; then
    cp "$base/quillm.exe" "$game/QUILLM.EXE"
  else
    printf 'the old executable, longer than nothing' > "$game/QUILLM.EXE"
  fi
  chmod 755 "$game/QUILLM.EXE"
  printf 'saved game' > "$game/SAVE01.SAV"
}
reset_game() {
  rm -rf "$prefix/drive_c/Games"
  fill_game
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
if [ -f "$base/quillm.exe" ]; then
  cmp -s "$work/linux-tree/QMPATCH.BAK/00000000" "$base/quillm.exe" || { echo "the original executable is not in the backup"; exit 1; }
else
  test "$(cat "$work/linux-tree/QMPATCH.BAK/00000000")" = "the old executable, longer than nothing"
fi
test "$(stat -c %a "$work/linux-tree/QUILLM.EXE")" = 755
test "$(cat "$work/linux-tree/SAVE01.SAV")" = "saved game"
ls "$work/tmp"/quillmoor-*/ | grep -q . && { echo "temporary files left behind"; exit 1; }
echo "end-to-end install passed"

# Without a base there is no version to refuse; the sample always has one.
[ -d "$base" ] || { echo "the patch has no base tree; the refusals are not tried"; exit 0; }

# The demo game installation is the base tree, byte for byte.
"$(dirname "$0")/../../scripts/demo-game.sh" reset "$work/demo" "$(dirname "$payload")/sample-tree"
diff -r "$base" "$work/demo/drive_c/Games/Quillmoor" || fail "the demo game is not the base tree"

# Every file of the game with its inode, time and bytes.
state() { (cd "$game" && find . -type f -exec stat -c '%n %i %Y' {} + -exec md5sum {} + | sort); }

# runner: "linux" or "win32"; runs the program with --outcome.
run() {  # runner [program]
  local program=${2:-}
  case $1 in
    linux) "${program:-$linux_run}" --outcome;;
    win32) wine "${program:-$win32_run}" --outcome;;
  esac
}

# Runs and expects the exit code and a text in the output, and the game as
# it was.
expect_refused() {  # runner code text [program]
  local before out rc=0
  before=$(state)
  out=$(run "$1" "${4:-}" 2>&1) || rc=$?
  [ "$rc" = "$2" ] || fail "$1: exit code $rc instead of $2: $out"
  grep -qF "$3" <<<"$out" || fail "$1: '$3' not in: $out"
  [ "$(state)" = "$before" ] || fail "$1: the game changed although the run was refused"
  echo "$1: refused as expected ($2): $(head -n 1 <<<"$out")"
}
expect_installed() {  # runner
  local out rc=0
  out=$(run "$1" 2>&1) || rc=$?
  [ "$rc" = 0 ] || fail "$1: exit code $rc: $out"
  grep -qF "Installation complete." <<<"$out" || fail "$1: not complete: $out"
  # The backup holds what this run replaced, which differs from run to run.
  diff -r -x QMPATCH.BAK "$work/linux-tree" "$game" >/dev/null || fail "$1: the game is not the patched tree"
}

# The hex digits of a file's bytes, on one line.
hex_of() { od -An -v -tx1 "$1" | tr -d ' \n'; }

# PROGRAM PAYLOAD OUT: a copy of PROGRAM with one bit flipped in the middle
# of every copy of PAYLOAD that it holds (a build may keep more than one).
flip_payload() {
  local size at middle found=0
  size=$(stat -c %s "$2")
  cp "$1" "$3"
  for at in $(hex_of "$1" | grep -obF "$(head -c 4096 "$2" | od -An -v -tx1 | tr -d ' \n')" | cut -d: -f1); do
    [ $((at % 2)) -eq 0 ] || continue  # a match across two bytes' digits
    middle=$((at / 2 + size / 2))
    qm_set_byte "$3" "$middle" $(($(qm_byte_at "$1" "$middle") ^ 0x10))
    found=1
  done
  [ $found = 1 ] || fail "the payload is not in $1"
}

runners=(linux)
[ -n "$win32_run" ] && runners+=(win32)

# A copy of the program with one byte of its payload flipped, and one cut
# short by 1 KiB, as a broken download leaves it.
for runner in "${runners[@]}"; do
  original=$linux_run suffix=""
  [ "$runner" = win32 ] && original=$win32_run suffix=.exe
  flipped=$work/flipped$suffix cut=$work/cut$suffix
  flip_payload "$original" "$(dirname "$payload")/UPDATE.PL_" "$flipped"
  head -c "$(($(stat -c %s "$original") - 1024))" "$original" >"$cut"
  chmod +x "$flipped" "$cut"
  reset_game
  expect_refused "$runner" 2 "The patch is damaged" "$flipped"
  expect_refused "$runner" 2 "download it again" "$cut"
  expect_installed "$runner"
  # Again: nothing to do, and not a file touched.
  expect_refused "$runner" 0 "Quillmoor is already at version 1.10."
done

# One file at no version the patch knows: refused and named, unless forced.
for runner in "${runners[@]}"; do
  reset_game
  cp "$base/script/INTRO.SCR" "$game/SCRIPT/INTRO.SCR"
  printf 'edited by the player\r\n' >>"$game/SCRIPT/INTRO.SCR"
  expect_refused "$runner" 3 'script\INTRO.SCR'
  QM_E2E_FORCE=1 expect_installed "$runner"
done

# The Wine server of the prefix alive: refused with Retry offered; once the
# server has ended, Retry installs.
reset_game
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p
expect_refused linux 4 "is running"
flag=$work/release
rm -f "$flag"
( while [ ! -e "$flag" ]; do sleep 0.1; done; wineserver -k ) &
QM_E2E_RELEASE_FLAG=$flag expect_installed linux
wait
wineserver -w

# On win32 a helper holds the game executable open with no sharing.
if [ -n "$win32_run" ]; then
  reset_game
  rm -f "$flag"
  wine "$win32_run" --hold 'C:\Games\Quillmoor\QUILLM.EXE' "Z:$flag" >"$work/hold.out" 2>&1 &
  holder=$!
  for _ in $(seq 100); do grep -q holding "$work/hold.out" && break; sleep 0.1; done
  grep -q holding "$work/hold.out" || fail "the helper did not hold the executable: $(cat "$work/hold.out")"
  expect_refused win32 4 "is in use"
  QM_E2E_RELEASE_FLAG="Z:$flag" expect_installed win32
  wait "$holder"
  wineserver -w
fi

# The game directory on a file system with too little room for the patch.
if mount -t tmpfs -o size=1m qm-e2e "$game" 2>/dev/null; then
  mounted=$game
  fill_game
  for runner in "${runners[@]}"; do
    expect_refused "$runner" 5 "not enough room"
    expect_refused "$runner" 5 "are free; free "
  done
  wineserver -w
  umount "$game"
  mounted=""
else
  echo "no tmpfs could be mounted here; the room check was not tried end to end"
fi
echo "end-to-end refusals passed"
