#!/usr/bin/env bash
# Runs of the patch as separate processes against one game: two at once,
# runs killed at any point, runs asked to stop, and a temporary directory
# that someone else has prepared. The driver installs a payload file as the
# program installs its own and can hold still after a given member.
#
#   runs.sh DRIVER WORK [PREFIXES WIN32_DRIVER]
# With the last two, the win32 driver under Wine in the 32-bit prefix of
# PREFIXES too: a second run on the game is refused there as well.
set -u
driver=$1 work=$2 prefixes=${3:-} win32_driver=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib/wine-env.sh"
# Background runs get SIGINT as a terminal would send it, not ignored.
set -m
rm -rf "$work"
mkdir -p "$work/tmp"
chmod 700 "$work/tmp"
export TMPDIR=$work/tmp
shared=$work/tmp/quillmoor-$(id -u)

pid=""
# A run held still must not outlive a test that failed.
trap '[ -n "$pid" ] && kill -KILL $pid 2>/dev/null' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(qm_make_prefix fake "$work/p1" game) || fail "no prefix"
(qm_make_prefix fake "$work/p2" game) || fail "no prefix"
export WINEPREFIX=$work/p1
game=$work/p1/drive_c/Games/Quillmoor
game2=$work/p2/drive_c/Games/Quillmoor

# Half of the payload's files are there in an old version, the others are
# new to the game.
reset_game() {  # [game]
  local g=${1:-$game}
  rm -rf "$g"
  mkdir -p "$g/SUB"
  for i in 000 002 004 006 008; do printf 'old F%s\r\n' $i >"$g/F$i.DAT"; done
  printf 'old A\r\n' >"$g/SUB/A.DAT"
}

wait_for() {  # file
  local n=0
  until [ -e "$1" ]; do
    n=$((n + 1))
    [ $n -lt 1000 ] || fail "$1 never appeared"
    sleep 0.01
  done
}

no_leftovers() {  # what
  local left
  left=$(find "$game" -name '~qm*'; find "$work/tmp" -mindepth 1 -not -path "$shared")
  [ -z "$left" ] || fail "$1: left behind: $left"
}

"$driver" make "$work/a.pl" 1 10 2500000 || fail "no payload a"
"$driver" make "$work/b.pl" 2 10 2500000 || fail "no payload b"

# One run at a time per game: the second one, with another payload or the
# same, says so and changes nothing; the first ends as if alone.
for second in b a; do
  reset_game
  rm -f "$work/pause"
  QM_TEST_PAUSE_AT=2 QM_TEST_PAUSE_FILE=$work/pause "$driver" run "$work/a.pl" 2>"$work/first.err" &
  pid=$!
  wait_for "$work/pause"
  "$driver" run "$work/$second.pl" </dev/null 2>"$work/second.err"
  rc=$?
  [ $rc -eq 11 ] || fail "second run ($second) exit code $rc: $(cat "$work/second.err")"
  grep -q "Another installation of the patch is running on the game in" "$work/second.err" ||
    fail "second run did not name the other: $(cat "$work/second.err")"
  rm -f "$work/pause"
  wait $pid || fail "first run exit code $?: $(cat "$work/first.err")"
  "$driver" check "$work/a.pl" "$game" || fail "the game holds other bytes than the first run's (second: $second)"
  no_leftovers "two runs on one game"
done
echo "ok: a second run on the same game is refused"

# Two runs at once on two games share the temporary directory and nothing
# else.
reset_game
reset_game "$game2"
rm -f "$work/pause"
QM_TEST_PAUSE_AT=3 QM_TEST_PAUSE_FILE=$work/pause "$driver" run "$work/a.pl" 2>"$work/first.err" &
pid=$!
wait_for "$work/pause"
WINEPREFIX=$work/p2 "$driver" run "$work/b.pl" 2>"$work/second.err" || fail "second game: $(cat "$work/second.err")"
rm -f "$work/pause"
wait $pid || fail "first game: $(cat "$work/first.err")"
"$driver" check "$work/a.pl" "$game" || fail "the first game holds other bytes"
"$driver" check "$work/b.pl" "$game2" || fail "the second game holds other bytes"
echo "ok: two runs on two games keep their own bytes"

# SIGKILL anywhere in the copy: a file is its old self, missing, or
# complete; never shortened. Each run holds still after its first member
# and is killed at a random moment of the copy that follows. The next run
# removes what the killed ones left.
timed_run() {  # -> the copy's span in microseconds
  rm -f "$work/pause"
  QM_TEST_PAUSE_AT=1 QM_TEST_PAUSE_FILE=$work/pause "$driver" run "$work/a.pl" 2>/dev/null &
  pid=$!
  wait_for "$work/pause"
  local start
  start=$(date +%s%N)
  rm -f "$work/pause"
  wait $pid || fail "a plain run failed"
  echo $((($(date +%s%N) - start) / 1000))
}
reset_game
span=$(timed_run)
landed=0
trials=40
for trial in $(seq 1 $trials); do
  reset_game
  rm -f "$work/pause"
  QM_TEST_PAUSE_AT=1 QM_TEST_PAUSE_FILE=$work/pause "$driver" run "$work/a.pl" 2>/dev/null &
  pid=$!
  wait_for "$work/pause"
  delay=$(((RANDOM * 32768 + RANDOM) % (span + 1)))
  rm -f "$work/pause"
  sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
  kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  "$driver" check "$work/a.pl" "$game" --partial || fail "trial $trial (killed ${delay}us into a copy of ${span}us)"
  find "$game" -name '~qm*' | grep -q . && landed=$((landed + 1))
  # The last trial's leftovers are for the run below to remove.
  [ $trial -eq $trials ] || find "$game" -name '~qm*' -delete
done
echo "kills inside a file: $landed of $trials (the copy takes ${span}us)"
"$driver" run "$work/a.pl" 2>"$work/err" || fail "the run after the kills: $(cat "$work/err")"
"$driver" check "$work/a.pl" "$game" || fail "not installed after the kills"
no_leftovers "the run after the kills"
echo "ok: killed runs never leave a shortened file"

# SIGINT, SIGTERM and SIGHUP: the run ends after the file it is writing,
# cleans up, says so and in what state the game is: while it stages, as
# it was, since none of the staged files is put in place.
for signal in INT TERM HUP; do
  reset_game
  rm -f "$work/pause"
  QM_TEST_PAUSE_AT=3 QM_TEST_PAUSE_FILE=$work/pause "$driver" run "$work/a.pl" 2>"$work/err" &
  pid=$!
  wait_for "$work/pause"
  kill -$signal $pid
  wait $pid
  rc=$?
  [ $rc -eq 12 ] || fail "SIG$signal: exit code $rc: $(cat "$work/err")"
  grep -qx "The installation was interrupted before any game file was changed." \
    "$work/err" || fail "SIG$signal: no message: $(cat "$work/err")"
  "$driver" check "$work/a.pl" "$game" --partial || fail "SIG$signal: a file is damaged"
  written=0
  while IFS= read -r f; do [ "$(head -c 4 "$f")" = "old " ] || written=$((written + 1)); done < <(find "$game" -type f)
  [ $written -eq 0 ] || fail "SIG$signal: $written files written, not 0"
  no_leftovers "SIG$signal"
done
echo "ok: a signal ends the run between files"

# A per-user directory someone else prepared: open to others with a link
# planted in it, or a link itself. It is neither used nor repaired; the run
# unpacks into a fresh directory of its own and no byte goes elsewhere.
victim=$work/victim
mkdir -p "$victim/dir"
printf 'the victim profile\n' >"$victim/profile"
sum=$(cd "$victim" && find . -type f -exec md5sum {} + | sort)
for plant in open link; do
  reset_game
  rm -rf "$shared"
  case $plant in
    open)
      mkdir "$shared"
      chmod 0777 "$shared"
      ln -s "$victim/profile" "$shared/UPDATE.PL"
      ln -s "$victim/profile" "$shared/UPDATE.PL_"
      ;;
    link) ln -s "$victim/dir" "$shared" ;;
  esac
  before=$(stat -c '%A %U' "$shared")
  "$driver" run "$work/a.pl" 2>"$work/err" || fail "$plant: $(cat "$work/err")"
  "$driver" check "$work/a.pl" "$game" || fail "$plant: not installed"
  [ "$(cd "$victim" && find . -type f -exec md5sum {} + | sort)" = "$sum" ] || fail "$plant: the victim's files changed"
  [ -z "$(ls -A "$victim/dir")" ] || fail "$plant: something was written through the link"
  [ "$(stat -c '%A %U' "$shared")" = "$before" ] || fail "$plant: the directory was changed"
  [ -z "$(find "$work/tmp" -mindepth 1 -maxdepth 1 -not -path "$shared")" ] || fail "$plant: the fallback directory was left"
done
rm -rf "$shared"
echo "ok: a prepared temporary directory is not used"

if [ -n "$win32_driver" ]; then
  (
    qm_wine_env "$prefixes/win32"
    unset TMPDIR
    game=$WINEPREFIX/drive_c/Games/Quillmoor
    reset_game
    rm -f "$work/pause"
    QM_TEST_PAUSE_AT=2 QM_TEST_PAUSE_FILE="Z:$work/pause" wine "$win32_driver" run "Z:$work/a.pl" 2>"$work/first.err" &
    pid=$!
    wait_for "$work/pause"
    wine "$win32_driver" run "Z:$work/b.pl" </dev/null 2>"$work/second.err"
    rc=$?
    rm -f "$work/pause"
    wait $pid || fail "win32: first run exit code $?: $(cat "$work/first.err")"
    [ $rc -eq 11 ] || fail "win32: second run exit code $rc: $(cat "$work/second.err")"
    grep -q "Another installation of the patch is running on the game in" "$work/second.err" ||
      fail "win32: the second run did not name the other: $(cat "$work/second.err")"
    "$driver" check "$work/a.pl" "$game" || fail "win32: the game holds other bytes than the first run's"
    [ -z "$(find "$game" -name '~qm*')" ] || fail "win32: left behind: $(find "$game" -name '~qm*')"
    # The linux and the win32 program exclude each other on one game:
    # whichever holds still, the other is refused and changes nothing.
    for first in linux win32; do
      reset_game
      rm -f "$work/pause"
      if [ $first = linux ]; then
        QM_TEST_PAUSE_AT=2 QM_TEST_PAUSE_FILE=$work/pause "$driver" run "$work/a.pl" 2>"$work/first.err" &
      else
        QM_TEST_PAUSE_AT=2 QM_TEST_PAUSE_FILE="Z:$work/pause" wine "$win32_driver" run "Z:$work/a.pl" 2>"$work/first.err" &
      fi
      pid=$!
      wait_for "$work/pause"
      if [ $first = linux ]; then
        wine "$win32_driver" run "Z:$work/b.pl" </dev/null 2>"$work/second.err"
      else
        "$driver" run "$work/b.pl" </dev/null 2>"$work/second.err"
      fi
      rc=$?
      rm -f "$work/pause"
      wait $pid || fail "$first first: first run exit code $?: $(cat "$work/first.err")"
      [ $rc -eq 11 ] || fail "$first first: second run exit code $rc: $(cat "$work/second.err")"
      "$driver" check "$work/a.pl" "$game" || fail "$first first: the game holds other bytes than the first run's"
      [ -z "$(find "$game" -name '~qm*')" ] || fail "$first first: left behind: $(find "$game" -name '~qm*')"
    done
    wineserver -w
  ) || exit 1
  echo "ok: win32: a second run on the same game is refused, the linux program's or the win32 program's"
fi
rm -rf "$work"
echo "all runs tests passed"
