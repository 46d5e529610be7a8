#!/usr/bin/env bash
# The program driven through its command line against a demo game: one row
# per option and outcome, each checked for its exit code, what it printed,
# whether the game was touched, and the log it left.
#
#   cli_table_test.sh linux|win32|linux-xvfb-silent|win32-resources
# Environment: QM_PROGRAM, QM_WIN32_PROGRAM, QM_PROBE (the win32 window and
# resource probe), QM_TREE, QM_DEMO_PREFIX (Wine prefix with the game
# registered), QM_PLAIN_PREFIX (one without), both for the win32 rows. win32 and linux-xvfb-silent run
# under with_xvfb.sh, so that any window or box would really appear.
set -u
target=$1
here=$(cd "$(dirname "$0")" && pwd)
demo=$here/../../scripts/demo-game.sh
. "$here/../../scripts/lib/need.sh"
qm_need timeout
case $target in
  win32*) qm_need wine wineserver ;;
  linux-xvfb-silent) qm_need xdotool ;;
esac
work=$(mktemp -d)
failures=0
cleanup() {
  if [ "$target" = win32 ]; then
    for p in "$QM_DEMO_PREFIX" "$QM_PLAIN_PREFIX"; do WINEPREFIX=$p wineserver -k 2>/dev/null; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($target, $row): $*" >&2
  failures=$((failures + 1))
}
members=$(find "$QM_TREE" -type f | wc -l)

# A prefix for the linux program (a registry file and a drive C: of its
# own), with the game's entry or with an empty registry.
light_prefix() {  # dest registered|unregistered
  rm -rf "$1"
  "$demo" prefix "$1" "$QM_TREE"
  [ "$2" = registered ] || printf 'WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n' >"$1/system.reg"
}

# The game directory as names and bytes: every file and directory, and each
# file's digest.
game_tree() {
  local game=$prefix/drive_c/Games/Quillmoor
  (cd "$game" && find . | sort && find . -type f -exec md5sum {} + | sort)
}

# The game as each row wants it, in the prefix the program will read.
# patched: the game lacks its script directory, and a silent run installed
# the patch (which made the directory); the tree before that is in
# $old_tree. undone: that patch undone again. patchedlocked: patched, and
# locked as below. patchedrunning: patched, and the game running until
# stop_game.
prefix=""
old_tree=""
set_up() {  # registered|unregistered|readonly|missingdir|otherversion|manyothers|current|locked|journalleft|journaldamaged|listlink|patched|undone|undostopped|patchedlocked|patchedrunning
  case $1 in
    patched | undone | undostopped | patchedlocked | patchedrunning)
      set_up missingdir
      old_tree=$(game_tree)
      invoke --silent
      [ "$rc" -eq 0 ] && "$demo" matches "$prefix" "$QM_TREE" || fail "setting up: the install failed ($rc): $(cat "$work/err")"
      [ "$1" = undone ] && { invoke --silent --uninstall; [ "$rc" -eq 0 ] || fail "setting up: the undo failed ($rc)"; }
      [ "$1" = patchedlocked ] && { exec 9<"$prefix/drive_c/Games/Quillmoor"; flock 9; }
      [ "$1" = patchedrunning ] && start_game
      # An undo stopped as soon as it had marked itself begun.
      [ "$1" = undostopped ] && mv "$prefix/drive_c/Games/Quillmoor/QMPATCH.BAK/BACKUP.LST" \
        "$prefix/drive_c/Games/Quillmoor/QMPATCH.BAK/UNDO.LST"
      if [ "$target" = win32 ]; then
        find "$prefix/drive_c/users" -name 'quillmoor-patch-*.log' -delete 2>/dev/null
      else
        rm -rf "$work/state"
      fi
      return
      ;;
  esac
  if [ "$target" = win32 ]; then
    prefix=$QM_DEMO_PREFIX
    [ "$1" = unregistered ] && prefix=$QM_PLAIN_PREFIX
    "$demo" reset "$prefix" "$QM_TREE"
    find "$prefix/drive_c/users" -name 'quillmoor-patch-*.log' -delete 2>/dev/null
  else
    prefix=$work/prefix
    local kind=registered
    [ "$1" = unregistered ] && kind=unregistered
    light_prefix "$prefix" $kind
    rm -rf "$work/state" "$work/tmp"
    mkdir -p "$work/tmp"
  fi
  local game=$prefix/drive_c/Games/Quillmoor
  case $1 in
    readonly) chmod a-w "$(find "$game" -type f -iname 'quillm.exe' | head -1)" ;;
    missingdir) rm -rf "$game/script" ;;
    # What a run killed half way through its commit leaves.
    journalleft) printf 'QMJOURNAL 1\n' >"$game/QMPATCH.JNL" ;;
    journaldamaged) printf 'left by a run that was killed\n' >"$game/QMPATCH.JNL" ;;
    # The backup's list a link to a file of someone else's.
    listlink)
      printf "the victim's own\n" >"$work/victim"
      mkdir -m 0700 "$game/QMPATCH.BAK"
      ln -s "$work/victim" "$game/QMPATCH.BAK/BACKUP.LST" ;;
    # One file at a version no base of the patch holds.
    otherversion) printf 'edited\r\n' >>"$(find "$game" -type f -iname 'intro.scr' | head -1)" ;;
    # Six files at no version the patch knows: more than a question names.
    manyothers) (cd "$QM_TREE" && find . -type f ! -iname 'quillm.exe' | sort | head -6) |
      while IFS= read -r f; do printf 'edited\r\n' >>"$game/$f"; done ;;
    # Every file already the new one.
    current) (cd "$QM_TREE" && find . -type f) | while IFS= read -r f; do cp "$QM_TREE/$f" "$game/$f"; done ;;
    locked)
      # Another run holds the game directory's lock meanwhile: this shell,
      # through a descriptor of its own.
      exec 9<"$game"
      flock 9
      ;;
  esac
  rm -f "$work"/*.log "$work/target"
}

# The game running in the prefix: on linux its Wine server alive, on win32
# a program that holds the game's executable open with no sharing.
game_pid=""
start_game() {
  if [ "$target" = win32 ]; then
    rm -f "$work/release"
    WINEPREFIX=$prefix WINEDEBUG=-all wine "$QM_PROBE" hold 'C:\Games\Quillmoor\QUILLM.EXE' \
      "Z:${work//\//\\}\\release" >"$work/hold.out" 2>&1 &
    game_pid=$!
    for _ in $(seq 200); do grep -q holding "$work/hold.out" && break; sleep 0.1; done
    grep -q holding "$work/hold.out" || fail "the helper does not hold the executable: $(cat "$work/hold.out")"
  else
    WINEPREFIX=$prefix TMPDIR=$work/tmp wineserver -p || fail "no Wine server could be started"
  fi
}
stop_game() {
  if [ "$target" = win32 ]; then
    touch "$work/release"
    wait "$game_pid"
  else
    WINEPREFIX=$prefix TMPDIR=$work/tmp wineserver -k
  fi
}

logs() {  # the automatic logs of the run, one a line
  if [ "$target" = win32 ]; then
    find "$prefix/drive_c/users" -name 'quillmoor-patch-*.log' 2>/dev/null | sort
  else
    find "$work/state" -name 'quillmoor-patch-*.log' 2>/dev/null | sort
  fi
}

# Runs the program with the row's arguments (@WORK@ stands for the work
# directory, in the form the target takes); leaves out, err and rc. win32
# rows run through the probe, which names the windows the program showed
# and, with CLOSE=1, closes them.
rc=0
invoke() {
  local args=() a
  for a in "$@"; do
    if [ "$target" = win32 ]; then
      local w="Z:${work//\//\\}"
      args+=("${a//@WORK@/$w}")
    else
      args+=("${a//@WORK@/$work}")
    fi
  done
  if [ "$target" = win32 ]; then
    local close=()
    [ "${CLOSE:-0}" = 1 ] && close=(--close)
    # NOCONSOLE=1: started as from the desktop, with no standard handles.
    [ "${NOCONSOLE:-0}" = 1 ] && close+=(--no-console)
    WINEPREFIX=$prefix WINEDEBUG=${QM_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=" timeout 120 \
      wine "$QM_PROBE" watch "${close[@]}" "$QM_WIN32_PROGRAM" "${args[@]}" \
      <"${INPUT:-/dev/null}" >"$work/out" 2>"$work/err"
    rc=$?
    tr -d '\r' <"$work/out" >"$work/out.txt" && mv "$work/out.txt" "$work/out"
  else
    env -u DISPLAY WINEPREFIX="$prefix" TMPDIR="$work/tmp" XDG_STATE_HOME="$work/state" timeout 120 \
      "$QM_PROGRAM" "${args[@]}" <"${INPUT:-/dev/null}" >"$work/out" 2>"$work/err"
    rc=$?
  fi
}

# One row: SETUP CODE GAME OUT ERR LOG -- ARGS...
#   GAME: same (nothing touched), patched, old (the tree before the setup's
#         install, byte for byte, nothing added left), or any
#   OUT, ERR: an extended regex the output must match, or -
#   LOG: none (no log was written), or regexes, separated by ";", that
#        lines of the log must match, checked on the one new log (or on @WORK@/run.log when the
#        row names that)
row=""
check_row() {
  row="$*"
  local setup=$1 code=$2 game=$3 out=$4 err=$5 log=$6
  shift 7
  set_up "$setup"
  local before
  before=$("$demo" digest "$prefix")
  invoke "$@"
  # A win32 row shows no window unless it says how many (WINDOWS) or closes
  # what it shows (CLOSE).
  if [ "$target" = win32 ] && [ "${CLOSE:-0}" != 1 ]; then
    grep -qx "windows: ${WINDOWS:-0}" "$work/out" || fail "the program showed windows: $(grep '^window' "$work/out")"
  fi
  [ "$rc" -eq "$code" ] || fail "exit code $rc, expected $code; out: $(head -c 600 "$work/out"); err: $(head -c 600 "$work/err")"
  [ "$out" = - ] || grep -Eq -- "$out" "$work/out" || fail "stdout lacks /$out/: $(head -c 600 "$work/out")"
  [ "$err" = - ] || grep -Eq -- "$err" "$work/err" || fail "stderr lacks /$err/: $(head -c 600 "$work/err")"
  # A path from the host's root is spelt with the host's separators only.
  if [ "$target" = linux ] && grep -Eqh '(^|[ (])/[^ ]*\\' "$work/out" "$work/err" $(logs) 2>/dev/null; then
    fail "a host path with a backslash: $(grep -Eh '(^|[ (])/[^ ]*\\' "$work/out" "$work/err" $(logs) | head -3)"
  fi
  # The player sees the player's texts: developer traces only where asked for.
  if [ -z "${QM_DEBUG_CHANNEL:-}" ] && grep -Eq 'Update_Files|Copyfile|Install_Patch:' "$work/out" "$work/err"; then
    fail "a developer trace reached the player: $(grep -Eh 'Update_Files|Copyfile|Install_Patch:' "$work/out" "$work/err" | head -3)"
  fi
  case $game in
    same) [ "$("$demo" digest "$prefix")" = "$before" ] || fail "the game was touched" ;;
    patched) "$demo" matches "$prefix" "$QM_TREE" || fail "the game was not patched" ;;
    old) [ "$(game_tree)" = "$old_tree" ] || fail "the game is not as it was: $(diff <(echo "$old_tree") <(game_tree) | head -5)" ;;
  esac
  local found
  found=$(logs)
  if [ "$log" = none ]; then
    [ -z "$found" ] || fail "a log was written: $found"
    return
  fi
  local file
  if [[ " $* " == *" --log @WORK@/run.log "* || " $* " == *"/LOG=@WORK@/run.log"* ]]; then
    file=$work/run.log
    [ -z "$found" ] || fail "a log was written beside the named one: $found"
  else
    [ "$(echo "$found" | grep -c .)" -eq 1 ] || { fail "expected one new log, found: $found"; return; }
    file=$found
  fi
  [ -f "$file" ] || { fail "no log at $file"; return; }
  tr -d '\r' <"$file" >"$work/log.txt"
  local pattern
  IFS=';' read -ra patterns <<<"$log"
  for pattern in "${patterns[@]}"; do
    grep -Eq -- "$pattern" "$work/log.txt" || fail "the log lacks /$pattern/: $(head -c 1500 "$work/log.txt")"
  done
  grep -Eq '^Quillmoor Patch 1\.10 \((linux|win32)' "$work/log.txt" || fail "the log does not name the program"
  # With options the run says where its log is; without, its texts are
  # those it always had.
  if [ $# -eq 0 ]; then
    ! grep -Fq "$(basename "$file")" "$work/err" "$work/out" || fail "a run without options named its log"
  elif [[ "$*" != *--log* && "$*" != */LOG=* ]]; then
    grep -Fq "$(basename "$file")" "$work/err" "$work/out" || fail "the run did not say where its log is"
  fi
}

written="^written: +C:.Games.Quillmoor.*(quillm|QUILLM)\.exe"
common_rows() {
  check_row registered 0 same 'Exit codes:' - none -- --help
  check_row registered 0 same '^platform: (linux|win32)' - none -- --version
  check_row registered 1 same - 'usage: quillmoor-patch' none -- --bogus --silent
  check_row registered 1 same - 'usage: quillmoor-patch' none -- --silent stray
  check_row registered 1 same - 'usage: quillmoor-patch' none -- --silent --log
  check_row registered 1 same - 'usage: quillmoor-patch' none -- --silent --front-end nope
  # Where to look: a place that is not there is a usage error before
  # anything is done; a directory that is not the game's is refused.
  check_row registered 1 same - '--prefix .*: (no such directory|Windows has no Wine prefixes)' none \
    -- --silent --prefix @WORK@/nowhere
  check_row registered 1 same - '--prefix .*: (not a Wine prefix|Windows has no Wine prefixes)' none \
    -- --silent --prefix @WORK@
  check_row registered 1 same - '--game-dir .*: no such directory' none -- --silent --game-dir @WORK@/nowhere
  check_row registered 0 patched - 'The log of this run is' \
    "^chosen: 1\. game directory given +C:.Games.Quillmoor. \(the game directory given\)$;^game directory: C:.Games.Quillmoor;$written;^exit code 0$" \
    -- --silent --game-dir 'C:\Games\Quillmoor'
  check_row registered 10 same - 'does not hold QUILLM\.EXE' \
    "does not hold QUILLM\.EXE, so it is not the game's directory;^exit code 10$" -- --silent --game-dir @WORK@
  check_row registered 10 same 'does not hold QUILLM\.EXE' - "^summary: check only, not the game's directory;^exit code 10$" \
    -- --check --game-dir @WORK@
  # The installations found, and where the game was looked for when none is.
  check_row registered 0 same '^1\. .*  C:.Games.Quillmoor.$' - none -- --list
  # A registered directory without the game's marker is listed as one the
  # install would refuse.
  row="list: a registered directory without the marker"
  set_up registered
  find "$prefix/drive_c/Games/Quillmoor" -maxdepth 1 -iname quillm.exe -delete
  invoke --list
  [ "$rc" -eq 0 ] || fail "exit code $rc: $(head -c 600 "$work/err")"
  grep -Eq '^1\. .*C:.Games.Quillmoor.  \(does not hold QUILLM\.EXE, so the install would refuse it\)$' "$work/out" ||
    fail "not marked: $(head -c 600 "$work/out")"
  check_row unregistered 10 same - '^Searched:' none -- --list
  check_row registered 0 patched - - "^summary: $members of $members files written;^exit code 0$" -- --silent --force
  check_row otherversion 3 same - 'The log of this run is' \
    "at no version of Quillmoor this patch can update;^exit code 3$" -- --silent
  check_row otherversion 0 patched - - "^forced: Installed over .*INTRO.SCR;^exit code 0$" -- --silent --force
  check_row current 0 same - - "Quillmoor is already at version 1.10.;^exit code 0$" -- --silent
  # The undo of a patch: every original back, the files and the directory
  # the patch added gone, the backup too; then nothing left to undo. It
  # finds the game as an install does.
  check_row registered 13 same 'There is nothing to undo' - \
    "^chosen: 1\. .*\(the only installation found\)$;^summary: 0 files restored, 0 removed, 0 directories removed\. There is nothing to undo;^exit code 13$" \
    -- --uninstall
  local gamedir='C:.Games.Quillmoor.'
  check_row patched 0 old "^The patch was removed: the game's files are as they were before it\.$" 'The log of this run is' \
    "^chosen: 1\. .*\(the only installation found\)$;^game directory: $gamedir$;^restored: +$gamedir(quillm|QUILLM)\.(exe|EXE)$;^removed: +${gamedir}script.(ENDING|ending)\.(SCR|scr)$;^removed directory: ${gamedir}script$;^summary: 1 file restored, $((members - 1)) removed, 1 directory removed\. The patch was removed;^exit code 0$" \
    -- --silent --uninstall
  check_row undone 13 old 'There is nothing to undo' - "^exit code 13$" -- --silent --uninstall
  # The game running: the undo puts nothing back while it runs, as the
  # install writes nothing.
  check_row patchedrunning 4 patched - 'Nothing was changed: Quillmoor or another Windows program is running \(.*(Wine server|in use)' \
    "^summary: 0 files restored, 0 removed, 0 directories removed\. Nothing was changed: Quillmoor or another Windows program is running;^exit code 4$" \
    -- --silent --uninstall
  stop_game
  check_row unregistered 10 same - 'Cannot find installed game path.' \
    "^chosen: none \(the game was not found\);^Error: Cannot find installed game path\.;^exit code 10$" \
    -- --silent --uninstall
  check_row patched 0 old - - \
    "^chosen: 1\. game directory given +$gamedir \(the game directory given\)$;^restored: ;^exit code 0$" \
    -- --silent --uninstall --game-dir 'C:\Games\Quillmoor'
  check_row patched 10 patched - 'does not hold QUILLM\.EXE' "does not hold QUILLM\.EXE;^exit code 10$" \
    -- --silent --uninstall --game-dir @WORK@
  check_row patched 1 patched - '--prefix .*: (not a Wine prefix|Windows has no Wine prefixes)' none \
    -- --silent --uninstall --prefix @WORK@
  check_row registered 0 same "^$members files, [0-9]+ bytes" - none -- --files
  check_row registered 0 same 'would replace' - \
    "^check: would replace C:.Games.Quillmoor;^summary: check only, $members of $members;^exit code 0$" -- --check
  check_row missingdir 0 same 'would create \(and its directory\)' - \
    "^check: would create \(and its directory\) C:.Games.Quillmoor.script;^exit code 0$" -- --check
  # --check says what the install decides on the same game: the same exit
  # code, for the same reason.
  local spec fixture code said logged extra
  for spec in "registered|0|^check: $members of $members files could be written|^summary: $members of $members files written" \
    "current|0|^check: Quillmoor is already at version 1\.10\. An install would write nothing\.$|Quillmoor is already at version 1\.10\." \
    "missingdir|0|^would create \(and its directory\) C:.Games.Quillmoor.script.|^summary: $members of $members files written" \
    "otherversion|3|INTRO\.SCR is at no version of Quillmoor this patch can update\. An install would ask|INTRO\.SCR is at no version of Quillmoor this patch can update\.$" \
    "otherversion --force|0|With --force an install replaces them\.$|^forced: Installed over .*INTRO\.SCR" \
    "journalleft|0|^check: a patch an earlier run left unfinished .* rolls it back|An unfinished earlier patch was rolled back\." \
    "journaldamaged|7|^check: The patch's journal in .*Quillmoor.* is damaged; nothing was changed\.$|The patch's journal in .*Quillmoor.* is damaged; nothing was changed\."; do
    IFS='|' read -r fixture code said logged <<<"$spec"
    row="check and install: $fixture"
    read -ra extra <<<"${fixture#* }"
    [ "$fixture" = "${fixture#* }" ] && extra=()
    fixture=${fixture%% *}
    set_up "$fixture"
    invoke --check "${extra[@]}"
    [ "$rc" -eq "$code" ] || fail "the check gave $rc, expected $code: $(head -c 600 "$work/out")"
    grep -Eq -- "$said" "$work/out" || fail "the check does not say /$said/: $(head -c 600 "$work/out")"
    set_up "$fixture"
    invoke --silent "${extra[@]}"
    [ "$rc" -eq "$code" ] || fail "the install gave $rc, expected $code: $(head -c 600 "$work/err")"
    tr -d '\r' <"$(logs)" | grep -Eq -- "$logged" || fail "the install's log lacks /$logged/: $(head -c 900 "$(logs)")"
  done
  # What an install would deal with first is said as well.
  check_row journalleft 0 same 'an earlier run left unfinished .* rolls it back' - \
    "^check: a patch an earlier run left unfinished;^exit code 0$" -- --check
  check_row undostopped 0 same 'undo of the last patch was stopped half way; an install finishes it first' - \
    "^check: an undo of the last patch was stopped half way;^exit code 0$" -- --check
  check_row unregistered 10 same - 'Cannot find installed game path.' \
    "^chosen: none \(the game was not found\);^Error: Cannot find installed game path\.;^exit code 10$" -- --check --silent
  check_row registered 0 patched - 'The log of this run is' \
    "^registry HKEY_LOCAL_MACHINE.*UninstallString: C:.Games.Quillmoor.UNINST.EXE;^candidate 1\. ;^chosen: 1\. .* \(the only installation found\)$;^game directory: C:.Games.Quillmoor;$written;^summary: $members of $members files written;^exit code 0$" \
    -- --silent
  check_row readonly 6 same - 'The log of this run is' \
    "^NOT WRITTEN: C:.Games.Quillmoor.(quillm|QUILLM)\.(exe|EXE);^summary: 0 of $members;Nothing was changed: 1 of $members;^exit code 6$" -- --silent
  check_row unregistered 10 same - 'Cannot find installed game path.' \
    "^Error: Cannot find installed game path\.;^exit code 10$" -- --silent
  check_row registered 0 patched - - "^command line: --silent --log;^exit code 0$" -- --silent --log @WORK@/run.log

  # Two runs, two logs.
  row="two runs"
  set_up registered
  invoke --silent
  invoke --silent
  [ "$(logs | grep -c .)" -eq 2 ] || fail "two runs left: $(logs)"

  # A game directory other users may write to is said in the log; one only
  # this user may write to is not.
  if [ "$target" = linux ]; then
    for mode in 2775 755; do
      row="game directory mode $mode"
      set_up registered
      chmod $mode "$prefix/drive_c/Games/Quillmoor"
      invoke --silent
      [ "$rc" -eq 0 ] || fail "exit code $rc: $(cat "$work/err")"
      said=0
      grep -q '^game directory: other users may write to it' "$(logs)" && said=1
      [ $said -eq $([ $mode = 2775 ] && echo 1 || echo 0) ] || fail "the log says: $(grep '^game directory' "$(logs)")"
    done
  fi

  # A named log that is a link is refused before anything is done. Wine
  # shows a Windows program no symbolic link of the host, only hard links
  # (as their count of names), so the win32 row takes a hard link.
  local kinds=(-s "")
  [ "$target" = win32 ] && kinds=("")
  local kind
  for kind in "${kinds[@]}"; do
    row="log on a link ${kind:-(hard)}"
    set_up registered
    before=$("$demo" digest "$prefix")
    echo keep >"$work/target"
    ln -f $kind "$work/target" "$work/link.log"
    invoke --silent --log @WORK@/link.log
    [ "$rc" -eq 1 ] || fail "exit code $rc, expected 1: $(cat "$work/err")"
    grep -q 'refused, it is a link' "$work/err" || fail "no reason given: $(cat "$work/err")"
    [ "$(cat "$work/target")" = keep ] || fail "the link's target was written"
    [ "$("$demo" digest "$prefix")" = "$before" ] || fail "the game was touched"
    [ -z "$(logs)" ] || fail "a log was written: $(logs)"
    rm -f "$work/link.log"
  done
}

# A player's home with the game in four launchers' prefixes and decoys
# (the fixture of the discovery tests): the list, a run that would have to
# ask, and a prefix named.
home_rows() {
  local fixture=$work/fixture home=$work/fixture/home
  "$here/../discovery/make_home.sh" "$fixture" "$QM_TREE" >/dev/null
  local run_env=(env -u WINEPREFIX -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u WINE_PREFIXES -u DISPLAY
                 HOME="$home" TMPDIR="$work/tmp" XDG_STATE_HOME="$work/state")
  digest_all() { (cd "$fixture" && find . -type f -print0 | sort -z | xargs -0 md5sum); }
  home_run() {
    rm -rf "$work/state"
    "${run_env[@]}" timeout 120 "$QM_PROGRAM" "$@" </dev/null >"$work/out" 2>"$work/err"
    rc=$?
  }
  home_log() {  # regexes of the one log's lines
    local file pattern
    file=$(logs)
    [ "$(echo "$file" | grep -c .)" -eq 1 ] || { fail "expected one log, found: $file"; return; }
    for pattern in "$@"; do grep -Eq -- "$pattern" "$file" || fail "the log lacks /$pattern/: $(cat "$file")"; done
  }

  row="home: --list"
  local before
  before=$(digest_all)
  home_run --list
  local expected
  expected=$(cat "$fixture/candidates")
  [ "$rc" -eq 0 ] || fail "exit code $rc: $(cat "$work/err")"
  [ "$(cat "$work/out")" = "$expected" ] || fail "the list is: $(cat "$work/out")"
  [ -z "$(logs)" ] || fail "--list wrote a log"

  # Unattended, several installations and no one to choose: 8, untouched.
  local args
  for args in --silent "--silent --uninstall" --check; do
    row="home: $args"
    home_run $args
    [ "$rc" -eq 8 ] || fail "exit code $rc, expected 8: $(cat "$work/err")"
    [ "$(digest_all)" = "$before" ] || fail "files of the home changed"
    home_log "^candidate 4\. Heroic: Quillmoor" "^searched: Wine: $home/.wine \(the game is not registered\)" \
      "^chosen: none \(several installations hold the game and none was chosen\)$" "^exit code 8$"
  done
  grep -q '^  2\. Lutris' "$work/out" || fail "--check does not list the installations: $(cat "$work/out")"
  row="home: --uninstall"
  home_run --uninstall
  [ "$rc" -eq 8 ] || fail "exit code $rc, expected 8: $(cat "$work/err")"
  grep -q 'Name the one to undo with --game-dir' "$work/out" || fail "no way out named: $(cat "$work/out")"

  # A prefix named: that one alone is patched, and the log says which key
  # of its registry (the user's, in the bottle) named the game.
  row="home: --prefix"
  local bottle=$home/.local/share/bottles/bottles/Quillmoor
  home_run --silent --prefix "$bottle"
  [ "$rc" -eq 0 ] || fail "exit code $rc: $(cat "$work/err")"
  "$demo" matches "$bottle" "$QM_TREE" || fail "the bottle was not patched"
  [ "$(digest_all | grep -v "bottles/Quillmoor/drive_c/Games")" = "$(echo "$before" | grep -v "bottles/Quillmoor/drive_c/Games")" ] ||
    fail "files outside the bottle's game changed"
  home_log "^chosen: 1\. prefix given  $bottle  C:.Games.Quillmoor. \(the only installation found\)$" \
    "^registry HKEY_CURRENT_USER.Software.Microsoft.Windows.CurrentVersion.Uninstall.Quillmoor, UninstallString: C:.Games.Quillmoor.UNINST.EXE$" \
    "^exit code 0$"
  row="home: --prefix, a 64-bit view"
  home_run --check --prefix "$home/Games/quillmoor"
  [ "$rc" -eq 0 ] || fail "exit code $rc: $(cat "$work/err")"
  home_log "^registry HKEY_LOCAL_MACHINE.Software.*Quillmoor \(64-bit view\), UninstallString: C:.Games.Quillmoor.UNINST.EXE$"
  rm -rf "$fixture"
}

case $target in
  linux)
    common_rows
    home_rows
    # A game directory as a host path, which only linux has; a relative one
    # is refused, as the run's directory is no part of where the game is.
    check_row registered 0 patched - - "^game directory: $work/prefix/drive_c/Games/Quillmoor/$;^exit code 0$" \
      -- --silent --game-dir @WORK@/prefix/drive_c/Games/Quillmoor
    check_row registered 1 same - 'give the whole path' none -- --silent --game-dir prefix
    # A refusal names what it refused in the host's spelling, and writes
    # nothing through the link.
    check_row listlink 7 same - "$work/prefix/drive_c/Games/Quillmoor/QMPATCH.BAK/BACKUP.LST is not the patch's own" \
      "^exit code 7$" -- --silent --game-dir @WORK@/prefix/drive_c/Games/Quillmoor
    [ "$(cat "$work/victim")" = "the victim's own" ] || fail "the victim's file was written: $(head -c 200 "$work/victim")"
    # A per-user temporary directory that others may use: the check, as the
    # install, unpacks into a fresh directory of its own beside it, and
    # leaves nothing there.
    row="check beside a per-user temporary directory open to others"
    set_up registered
    shared_temp=$work/tmp/quillmoor-$(id -u)
    mkdir -m 0777 "$shared_temp"
    invoke --check
    [ "$rc" -eq 0 ] || fail "exit code $rc: $(head -c 600 "$work/err")"
    grep -q 'would replace' "$work/out" || fail "no check: $(head -c 600 "$work/out")"
    [ -z "$(find "$work/tmp" -mindepth 1 -maxdepth 1 -not -path "$shared_temp")" ] ||
      fail "the check left: $(ls "$work/tmp")"
    check_row patched 0 old - - "^chosen: 1\. prefix given  $work/prefix  C:.Games.Quillmoor. ;^exit code 0$" \
      -- --silent --uninstall --prefix @WORK@/prefix
    check_row patched 0 old - - "^game directory: $work/prefix/drive_c/Games/Quillmoor/$;^restored: ;^exit code 0$" \
      -- --silent --uninstall --game-dir @WORK@/prefix/drive_c/Games/Quillmoor
    check_row missingdir 0 same "^would create \(and its directory\) $work/prefix/drive_c/Games/Quillmoor/script/" - \
      "^check: would create \(and its directory\) $work/prefix/drive_c/Games/Quillmoor/script/;^exit code 0$" \
      -- --check --game-dir @WORK@/prefix/drive_c/Games/Quillmoor
    # A developer who asks for the traces on standard error has them there.
    QM_DEBUG_CHANNEL=stderr check_row registered 0 patched - '^Update_Files\(00000000, .*UPDATE\.PL, C:.Games.Quillmoor.\)' \
      "^exit code 0$" -- --silent
    # Files at no version the patch knows: Enter at the question writes
    # nothing, and the question names the first few; forced, the log names
    # every one.
    printf 'i\n\n\n' >"$work/answers"
    INPUT=$work/answers check_row manyothers 3 same \
      'Nothing was installed: [^,]+, [^,]+, [^,]+, [^,]+ and 2 other files are at no version' - \
      "^answer|at no version;^exit code 3$" -- --front-end terminal
    [ "$(grep -c 'Install anyway?' "$work/out")" -eq 1 ] || fail "the question was not asked once: $(cat "$work/out")"
    check_row manyothers 0 patched - - "^forced: Installed over;^exit code 0$" -- --silent --force
    [ "$(tr -d '\r' <"$(logs)" | grep -c '^forced: Installed over .* at no version this patch knows\.$')" -eq 6 ] ||
      fail "the log does not name each forced file: $(grep forced "$(logs)")"
    # The terminal chosen by name, answered through a pipe.
    printf 'i\n\n' >"$work/answers"
    INPUT=$work/answers check_row registered 0 patched 'Installation complete\.' - "^exit code 0$" \
      -- --front-end terminal
    grep -q 'The log of this run is' "$work/out" || fail "the Done text does not say where the log is"
    check_row registered 10 same - "window front end can't start" none -- --front-end window
    # Without options: the dialog on the terminal as always, and still a log;
    # a file that could not be written leaves the game as it was, and makes
    # the exit code.
    INPUT=$work/answers check_row registered 0 patched '^Installation complete\.$' - "$written;^exit code 0$" --
    INPUT=$work/answers check_row readonly 6 same "^Nothing was changed: 1 of $members files could not be written: quillm\.exe\.$" - \
      "^NOT WRITTEN:;^exit code 6$" --
    # Without the Windows conventions their spellings are refused.
    check_row registered 1 same - 'usage:' none -- /S
    # Another run on the game: an unattended run gives up at once, the
    # terminal asks and the player cancels.
    check_row locked 11 same - 'Another installation of the patch is running on the game in' \
      "Another installation of the patch is running;^exit code 11$" -- --silent
    exec 9<&-
    printf 'i\nc\n' >"$work/answers"
    INPUT=$work/answers check_row locked 11 same - 'Retry or Cancel\?' "answer: Cancel;^exit code 11$" \
      -- --front-end terminal
    exec 9<&-
    check_row patchedlocked 11 patched - 'Another installation of the patch is running on the game in' \
      "answer: Cancel;^exit code 11$" -- --silent --uninstall
    exec 9<&-
    # The undo from the dialog while the game runs: Retry or Exit, and Exit
    # leaves the patch in place.
    printf 'u\ne\n\n' >"$work/answers"
    INPUT=$work/answers check_row patchedrunning 4 patched 'Retry or Exit\? \[r/E\]' - \
      "Nothing was changed: Quillmoor or another Windows program is running;^exit code 4$" -- --front-end terminal
    stop_game
    # The dialog of a patched game offers the undo, with options or without.
    printf 'u\n\n' >"$work/answers"
    INPUT=$work/answers check_row patched 0 old 'Install, Uninstall patch or Exit\? \[I/u/e\]' - \
      "^restored: ;^exit code 0$" -- --front-end terminal
    grep -q "^The patch was removed: the game's files are as they were before it\.$" "$work/out" ||
      fail "the Done text is not the undo's: $(cat "$work/out")"
    grep -q 'The log of this run is' "$work/out" || fail "the Done text does not say where the log is"
    INPUT=$work/answers check_row patched 0 old "^The patch was removed.*before it\.$" - "^exit code 0$" --
    check_row registered 0 same '^Install or Exit\? \[I/e\] $' - none -- --front-end terminal
    ;;
  win32)
    common_rows
    check_row registered 0 patched - - "^exit code 0$" -- /S
    check_row registered 0 patched - - "^exit code 0$" -- /VERYSILENT /SUPPRESSMSGBOXES
    check_row unregistered 10 same - 'Cannot find installed game path.' "^exit code 10$" \
      -- /VERYSILENT /SUPPRESSMSGBOXES
    # /SILENT: the progress window alone, which goes by itself.
    WINDOWS=1 check_row registered 0 patched '^window: Quillmoor Patch$' - "^command line: /silent /LOG=;^exit code 0$" \
      -- /silent /LOG=@WORK@/run.log
    WINDOWS=1 check_row unregistered 10 same '^window: Quillmoor Patch$' 'Cannot find installed game path.' \
      "^exit code 10$" -- /SILENT
    check_row registered 0 same 'Exit codes:' - none -- '/?'
    check_row registered 0 same 'Exit codes:' - none -- /HELP
    check_row registered 0 same 'Exit codes:' - none -- -h
    # A deployment script's line: the switches that ask for nothing here
    # change nothing, and a bare /LOG is the log every run writes.
    check_row registered 0 patched - - "^exit code 0$" \
      -- /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /NOCANCEL /NOICONS /NORESTARTAPPLICATIONS /LOG
    check_row registered 1 same - 'usage:' none -- /BOGUS /S
    check_row registered 0 patched - - "^chosen: 1\. game directory given +C:.Games.Quillmoor. ;^exit code 0$" \
      -- '/DIR=C:\Games\Quillmoor' /S
    # NSIS's /D= comes last, unquoted.
    check_row registered 0 patched - - "^chosen: 1\. game directory given +C:.Games.Quillmoor. ;^exit code 0$" \
      -- /S '/D=C:\Games\Quillmoor'
    # An error names the option as it was spelt, and the usage line this
    # platform's options.
    check_row registered 1 same - '^quillmoor-patch: /DIR=C:.Games.Nowhere: no such directory' none \
      -- '/DIR=C:\Games\Nowhere' /S
    ! grep '^quillmoor-patch:' "$work/err" | grep -q -- '--game-dir' || fail "the error speaks of --game-dir: $(cat "$work/err")"
    ! grep -Eq -- '--prefix|--front-end' "$work/err" || fail "the usage line names linux's options: $(cat "$work/err")"
    # Help from the desktop: a box that fits an 800-pixel screen, with this
    # platform's options alone.
    NOCONSOLE=1 CLOSE=1 QM_WINEDEBUG=-all,trace+msgbox check_row registered 0 same '^window: Quillmoor Patch$' \
      'MSGBOX_OnInit L"Quillmoor Patch 1\.10: ' none -- '/?'
    height=$(sed -n 's/^size: [0-9]*x\([0-9]*\) Quillmoor Patch$/\1/p' "$work/out" | head -1)
    [ -n "$height" ] && [ "$height" -lt 500 ] || fail "the help box is ${height:-not} pixels tall: $(cat "$work/out")"
    ! grep -Eq -- '--prefix|--front-end' "$work/err" || fail "the help box names linux's options: $(cat "$work/err")"
    check_row registered 1 same - 'none of that name' none -- --front-end terminal /S
    # Without silence a usage error is a box as well.
    CLOSE=1 check_row registered 1 same '^window: Quillmoor Patch$' 'usage:' none -- --bogus
    ;;
  linux-xvfb-silent)
    # With a display there, --silent still maps no window and reads nothing:
    # its input is a pipe that is held open and never written.
    row="silent with a display"
    set_up registered
    mkfifo "$work/input"
    exec 3<>"$work/input"
    WINEPREFIX=$prefix TMPDIR=$work/tmp XDG_STATE_HOME=$work/state "$QM_PROGRAM" --silent \
      <"$work/input" >"$work/out" 2>"$work/err" &
    pid=$!
    seen=""
    while kill -0 $pid 2>/dev/null; do
      seen+=$(xdotool search --onlyvisible --name 'Quillmoor|Error|Warning' 2>/dev/null)
      sleep 0.05
    done
    wait $pid
    rc=$?
    exec 3>&-
    [ "$rc" -eq 0 ] || fail "exit code $rc: $(cat "$work/err")"
    [ -z "$seen" ] || fail "windows were mapped: $seen"
    "$demo" matches "$prefix" "$QM_TREE" || fail "the game was not patched"
    [ "$(logs | grep -c .)" -eq 1 ] || fail "no log"
    ;;
  win32-resources)
    # What Windows reads from the file, read back through its own calls, on a
    # copy with a name of the kind that makes Windows guess at elevation.
    row="resources"
    cp "$QM_WIN32_PROGRAM" "$work/update-patch-setup.exe"
    WINEPREFIX=$QM_PLAIN_PREFIX WINEDEBUG=-all wine "$QM_PROBE" version "$work/update-patch-setup.exe" |
      tr -d '\r' >"$work/out" || fail "the probe failed"
    for line in 'fixed file version: 1.10.0.0' 'fixed product version: 1.10' 'FileDescription: Quillmoor Patch' \
      'FileVersion: 1.10' 'ProductVersion: 1.10' 'ProductName: Quillmoor' \
      '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' \
      '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' \
      '<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>' \
      '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>'; do
      grep -Fq -- "$line" "$work/out" || fail "the resources lack '$line': $(cat "$work/out")"
    done
    ;;
  *)
    echo "unknown target $target" >&2
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "ok ($target)"
