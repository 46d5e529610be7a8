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
expected=$(cat <<LIST
1. Steam app 1001  $work/disk2/SteamLibrary/steamapps/compatdata/1001/pfx  C:\\Games\\Quillmoor\\
2. Lutris: quillmoor-1704067200  $home/Games/quillmoor  C:\\Games\\Quillmoor\\
3. Bottles: Quillmoor  $home/.local/share/bottles/bottles/Quillmoor  C:\\Games\\Quillmoor\\
4. Heroic: Quillmoor  $home/Games/Heroic/Prefixes/Quillmoor/pfx  C:\\Games\\Quillmoor\\
LIST
)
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
