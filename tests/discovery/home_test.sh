#!/usr/bin/env bash
# The game found across a player's launchers (see make_home.sh): the list
# holds the four installations, labelled, newest first, once each and no
# decoy; the program on a terminal, told "2", patches the second and leaves
# every other file of the home and the disks as it was.
#
#   home_test.sh WORK TREE LIST_RUN PROGRAM
set -eu
work=$1 tree=$2 list_run=$3 program=$4
here=$(cd "$(dirname "$0")" && pwd)
demo=$here/../../scripts/demo-game.sh
"$here/make_home.sh" "$work" "$tree"
home=$work/home
mkdir -p "$work/tmp"
chmod 700 "$work/tmp"
# Nothing of the machine's own environment leads elsewhere.
run_env=(env -u WINEPREFIX -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u WINE_PREFIXES -u DISPLAY
         HOME="$home" TMPDIR="$work/tmp")

"${run_env[@]}" "$list_run" --list >"$work/list"
expected=$(cat "$work/candidates")
if [ "$(cat "$work/list")" != "$expected" ]; then
  echo "FAILED: the list is"; cat "$work/list"; echo "expected"; echo "$expected"; exit 1
fi
echo "the list holds the four installations"

# Every file outside the chosen game directory, with its bytes; the
# program's own run log (below ~/.local/state) is no part of any prefix.
digest_all() {  # [pruned directory]
  (cd "$work" && find home disk2 \( -path "${1:-none}" -o -path home/.local/state \) -prune -o -type f -print0 |
     sort -z | xargs -0 md5sum)
}
before=$(digest_all home/Games/quillmoor/drive_c/Games)
# Enter presses "Install"; "2" picks the second; the end of the input exits.
printf '\n2\n' | "${run_env[@]}" "$program" >"$work/out" 2>"$work/err"
grep -q '^  2\. Lutris: quillmoor' "$work/out" || { echo "FAILED: no list shown:"; cat "$work/out"; exit 1; }
grep -qx 'Installation complete.' "$work/out" || { echo "FAILED: not complete:"; cat "$work/out" "$work/err"; exit 1; }
"$demo" matches "$home/Games/quillmoor" "$tree"
after=$(digest_all home/Games/quillmoor/drive_c/Games)
[ "$after" = "$before" ] || { echo "FAILED: files outside the chosen game changed"; diff <(echo "$before") <(echo "$after"); exit 1; }
echo "the second installation was patched and nothing else changed"

# The player who answers nothing is not patched: exit 8 and no change.
before=$(digest_all)
set +e
printf '\ne\n' | "${run_env[@]}" "$program" >"$work/out" 2>"$work/err"
rc=$?
set -e
[ $rc -eq 8 ] || { echo "FAILED: exit $rc, not 8"; cat "$work/out"; exit 1; }
[ "$(digest_all)" = "$before" ] ||
  { echo "FAILED: a run with no choice changed files"; exit 1; }
echo "no choice, no change, exit 8"

# The patch put in a game folder outside any prefix and started there, as
# game patches have always been: that folder is the copy found, listed
# first, and the one patched when it is the only one.
lone=$work/lone/Quillmoor
mkdir -p "$lone" "$work/lone/home"
(cd "$tree" && find . -mindepth 1 -type d) | while IFS= read -r d; do mkdir -p "$lone/$d"; done
(cd "$tree" && find . -type f) | while IFS= read -r f; do printf 'version 1.0 of %s\r\n' "$f" >"$lone/$f"; done
cp "$list_run" "$program" "$lone/"
"${run_env[@]}" "$lone/$(basename "$list_run")" --list >"$work/list"
grep -qx "1\. this folder  $lone/" "$work/list" || { echo "FAILED: the program's folder is not listed first:"; cat "$work/list"; exit 1; }
(cd / && printf '\n' | env -u WINEPREFIX -u DISPLAY HOME="$work/lone/home" TMPDIR="$work/tmp" "$lone/$(basename "$program")" >"$work/out" 2>"$work/err") ||
  { echo "FAILED: the run in the game folder:"; cat "$work/out" "$work/err"; exit 1; }
grep -qx 'Installation complete.' "$work/out" || { echo "FAILED: not complete:"; cat "$work/out"; exit 1; }
cmp -s "$lone/quillm.exe" "$tree/quillm.exe" || { echo "FAILED: the game folder was not patched"; exit 1; }
echo "the program's own folder is found and patched"

# The same in the drive C: of a prefix that does not register the game: the
# folder is that prefix's C:\Games\Quillmoor, the prefix is the one the run
# looks for the running game in, and the log says why.
. "$here/../../scripts/lib/wine-env.sh"
(qm_make_prefix fake "$work/lone/pfx")
inside=$work/lone/pfx/drive_c/Games/Quillmoor
mkdir -p "$(dirname "$inside")"
mv "$lone" "$inside"
(cd "$tree" && find . -type f) | while IFS= read -r f; do printf 'version 1.0 of %s\r\n' "$f" >"$inside/$f"; done
(cd / && printf '\n' | env -u WINEPREFIX -u DISPLAY HOME="$work/lone/home" TMPDIR="$work/tmp" \
   XDG_STATE_HOME="$work/lone/state" "$inside/$(basename "$program")" >"$work/out" 2>"$work/err") ||
  { echo "FAILED: the run in the prefix's game folder:"; cat "$work/out" "$work/err"; exit 1; }
cmp -s "$inside/quillm.exe" "$tree/quillm.exe" || { echo "FAILED: the prefix's game folder was not patched"; exit 1; }
log=$(find "$work/lone/state" -name 'quillmoor-patch-*.log' | head -1)
grep -q "^chosen: 1\. this folder  $work/lone/pfx  C:.Games.Quillmoor. " "$log" &&
  grep -qx "prefix: $work/lone/pfx (the game directory lies in its drive_c)" "$log" ||
  { echo "FAILED: the log does not say which prefix and why:"; cat "$log"; exit 1; }
echo "the program's folder in a prefix is patched with that prefix, as the log says"
