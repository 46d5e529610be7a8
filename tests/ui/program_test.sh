#!/usr/bin/env bash
# The patch program as a person uses it: started against a demo game
# installation, answered through its window or its terminal, and checked
# afterwards in the game directory and by its exit code.
#
#   program_test.sh MODE
# MODE: linux-gui-install linux-gui-exit linux-gui-fatal linux-gui-uninstall linux-gui-unknown
#       linux-gui-hidpi win32-gui-hidpi (the window at 192 dpi, then Exit)
#       linux-pipe-install linux-pipe-exit linux-pipe-fatal linux-tmux-install linux-tmux-fatal
#       win32-gui-install win32-gui-exit win32-gui-fatal win32-gui-uninstall win32-gui-unknown win32-imports
# Environment: QM_PROGRAM (linux program), QM_WIN32_PROGRAM (the .exe),
# QM_TREE (the patch's game files), QM_DEMO_PREFIX (Wine prefix with the game
# registered), QM_PLAIN_PREFIX (Wine prefix without it), QM_SHOTS (directory
# for screenshots). The GUI modes run under with_xvfb.sh.
set -u
mode=$1
here=$(cd "$(dirname "$0")" && pwd)
demo=$here/../../scripts/demo-game.sh
. "$here/../../scripts/lib/wine-env.sh"
case $mode in
  *-gui-*) qm_need timeout xdotool import convert identify python3 ;;
  *-tmux-*) qm_need tmux convert ;;
  win32-imports) qm_need i686-w64-mingw32-objdump ;;
esac
case $mode in win32-gui-*) qm_need wine wineserver ;; esac
[ "$mode" != linux-gui-hidpi ] || qm_need xprop
work=$(mktemp -d)
shots=${QM_SHOTS:-$work}
mkdir -p "$shots"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  # The Wine server of the prefix (its own for these tests) goes with the
  # test, with whatever it still runs: the next test starts one on its own
  # display, and nothing is left holding the test's output open.
  if [ -n "${WINEPREFIX:-}" ] && [ "${mode#win32-gui}" != "$mode" ]; then
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
  fi
  [ -n "${tmux_socket:-}" ] && tmux -S "$tmux_socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($mode): $*" >&2
  exit 1
}

# A prefix for the linux program: the registry file of a Wine prefix and a
# drive C: of its own, so that runs side by side each patch their own game.
light_prefix() {  # dest registered|unregistered
  local dest=$1
  # Made in a subshell: the program's own environment is given per run.
  (qm_make_prefix fake "$dest") || fail "could not make a prefix in $dest"
  if [ "$2" = registered ]; then
    cp "$QM_DEMO_PREFIX/system.reg" "$dest/system.reg"
  else
    # The same registry without the game's uninstall entry.
    awk 'BEGIN{skip=0} /^\[/{skip=($0 ~ /^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Quillmoor\]/)} !skip' \
      "$QM_DEMO_PREFIX/system.reg" >"$dest/system.reg"
    ! grep -q 'Uninstall\\\\Quillmoor\]' "$dest/system.reg" || fail "could not drop the game's entry"
  fi
  "$demo" reset "$dest" "$QM_TREE"
}

wait_for_window() {  # name regex, seconds
  local id
  id=$(timeout "$2" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -1)
  [ -n "$id" ] || fail "no window named '$1' appeared"
  echo "$id"
}

window_size() {  # id -> "W H"
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$WIDTH $HEIGHT"
}

# Screenshots of a window until CHECK passes on one, or a failure with the
# check's complaint after SECONDS: a window is mapped before it is drawn, and
# a new state shows only once the program has drawn it.
shot_until() {  # check id png seconds
  local check=$1 id=$2 png=$3 deadline=$((SECONDS + $4)) why="screenshot $3 failed"
  while :; do
    if import -window "$id" "$png" 2>/dev/null; then
      why=$("$check" "$id" "$png") && return 0
    fi
    [ $SECONDS -lt $deadline ] || fail "$why"
    sleep 0.2
  done
}

# Fraction of dark (text) pixels in a rectangle of the dialog given in dialog
# units, scaled by the window's size (the window is the dialog's client area).
# The release notes fill theirs with lines of text; the completion text that
# takes their place is one short line.
dark_fraction() {  # png W H x y cx cy
  local png=$1 W=$2 H=$3
  local x=$(($4 * W / 351 + 4)) y=$(($5 * H / 168 + 4)) w=$(($6 * W / 351 - 8)) h=$(($7 * H / 168 - 8))
  convert "$png" -crop "${w}x${h}+${x}+${y}" +repage -colorspace gray -threshold 50% -negate -format '%[fx:mean]' info:
}
darkest() {  # png W H x y cx cy
  local png=$1 W=$2 H=$3
  local x=$(($4 * W / 351)) y=$(($5 * H / 168)) w=$(($6 * W / 351)) h=$(($7 * H / 168))
  convert "$png" -crop "${w}x${h}+${x}+${y}" +repage -colorspace gray -format '%[fx:minima]' info:
}
above() { awk -v a="$1" -v b="$2" 'BEGIN{exit !(a > b)}'; }

# The dialog's picture, which each window shows pixel for pixel, each pixel
# a square of picture_times pixels on a screen of high density.
picture=$here/../../resources/sample/quillmoor.bmp
picture_times=1

# The checks of a screenshot say what is wrong and give false.
# Ready: caption, heading drawn, lines of release notes shown.
check_ready() {  # id png
  local id=$1 png=$2 W H
  read -r W H < <(window_size "$id")
  [ "$(xdotool getwindowname "$id")" = "Quillmoor Patch" ] || { echo "caption is '$(xdotool getwindowname "$id")'"; return 1; }
  above 0.3 "$(darkest "$png" "$W" "$H" 100 10 240 20)" || { echo "no heading drawn"; return 1; }
  above "$(dark_fraction "$png" "$W" "$H" 95 35 245 90)" 0.02 || { echo "the release notes are not shown"; return 1; }
  local where
  where=$("$here/picture_in_shot.py" "$png" "$picture" "$picture_times") ||
    { echo "the picture is not drawn as the art is ($where)"; return 1; }
}
# Done: the notes have gone, a text stands in their place.
check_done() {  # id png
  local id=$1 png=$2 W H
  read -r W H < <(window_size "$id")
  above 0.015 "$(dark_fraction "$png" "$W" "$H" 95 35 245 90)" || { echo "the release notes still show"; return 1; }
  above 0.3 "$(darkest "$png" "$W" "$H" 95 35 20 10)" || { echo "no completion text"; return 1; }
}
# Done after a refusal: "Install" has gone (the text in the notes' place
# may take two lines, so the notes' area is not what tells).
check_refused() {  # id png
  local id=$1 png=$2 W H
  read -r W H < <(window_size "$id")
  above "$(darkest "$png" "$W" "$H" 225 145 50 14)" 0.6 || { echo "Install still shows"; return 1; }
  above 0.3 "$(darkest "$png" "$W" "$H" 95 35 20 10)" || { echo "no text of the refusal"; return 1; }
}
# A message box: something dark (its text) is drawn.
check_drawn() {  # id png
  above 0.3 "$(convert "$2" -colorspace gray -format '%[fx:minima]' info:)" || { echo "the box is not drawn"; return 1; }
}

# The game directory as names and bytes.
game_tree() {  # prefix
  (cd "$1/drive_c/Games/Quillmoor" && find . | sort && find . -type f -exec md5sum {} + | sort)
}

# For the undo: the game without its script directory (which the patch
# makes), as it is kept in $work/old-tree, then patched by a silent run.
patch_first() {  # prefix
  rm -rf "$1/drive_c/Games/Quillmoor/script"
  game_tree "$1" >"$work/old-tree"
  if [ "${mode#win32}" != "$mode" ]; then
    wine "$QM_WIN32_PROGRAM" /VERYSILENT /SUPPRESSMSGBOXES >/dev/null 2>&1
  else
    WINEPREFIX=$1 TMPDIR=$work/tmp "$QM_PROGRAM" --silent >/dev/null 2>&1
  fi
  "$demo" matches "$1" "$QM_TREE" || fail "the patch to undo was not installed"
}

wait_until_undone() {  # prefix seconds
  local n=0
  until [ "$(game_tree "$1")" = "$(cat "$work/old-tree")" ]; do
    n=$((n + 1))
    [ $n -lt $(($2 * 5)) ] || fail "the game is not as it was: $(diff "$work/old-tree" <(game_tree "$1") | head -5)"
    sleep 0.2
  done
}

wait_until_patched() {  # prefix seconds
  local n=0
  until "$demo" matches "$1" "$QM_TREE" 2>/dev/null; do
    n=$((n + 1))
    [ $n -lt $(($2 * 5)) ] || { "$demo" matches "$1" "$QM_TREE"; fail "the game was not patched"; }
    sleep 0.2
  done
}

wait_exit() {  # expected-code seconds
  local n=0
  while kill -0 "$pid" 2>/dev/null; do
    n=$((n + 1))
    [ $n -lt $(($2 * 5)) ] || fail "the program did not end"
    sleep 0.2
  done
  wait "$pid"
  local rc=$?
  pid=""
  [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1; the program said: $(tail -c 3000 "$work/out" 2>/dev/null)"
}

# A game file at no version the patch knows, in the prefix's game.
edit_game_file() {  # prefix
  printf 'edited\r\n' >>"$(find "$1/drive_c/Games/Quillmoor" -type f -iname 'intro.scr' | head -1)"
}

# The question over the dialog `id` (a window of the same caption), answered
# with Enter: the answer that writes nothing. The dialog then stays, Done,
# with the text that says nothing was installed; its Exit ends the program
# with the code of a file at an unknown version.
answer_unknown_with_enter() {  # id prefix seconds
  local id=$1 box="" n=0
  while [ -z "$box" ]; do
    box=$(xdotool search --onlyvisible --name '^Quillmoor Patch$' 2>/dev/null | grep -vx "$id" | head -1)
    n=$((n + 1))
    [ $n -lt $(($3 * 5)) ] || fail "no question was asked"
    sleep 0.2
  done
  shot_until check_drawn "$box" "$shots/$mode-question.png" "$3"
  xdotool key --window "$box" Return 2>/dev/null
  shot_until check_refused "$id" "$shots/$mode-done.png" "$3"
  kill -0 "$pid" 2>/dev/null || fail "the program ended at the answer, with no Done state"
  [ "$("$demo" digest "$2")" = "$before" ] || fail "the game was changed"
  click_du "$id" 320 152  # "Exit"
  wait_exit 3 30
}

# Mouse click at a point of the dialog given in dialog units.
click_du() {  # id x y
  local W H
  read -r W H < <(window_size "$1")
  xdotool mousemove --window "$1" $(($2 * W / 351)) $(($3 * H / 168)) click 1
}

# At 192 dpi every window draws its picture twice as large, each pixel a
# square of four, and is itself about twice as large as at 96 dpi (the
# sizes at 96 dpi: FLTK 614x294, the win32 dialog 614x273).
check_twice_as_large() {  # id
  local W H
  read -r W H < <(window_size "$1")
  [ "$W" -ge 1100 ] && [ "$H" -ge 500 ] || fail "the window is ${W}x${H} at 192 dpi"
}
[ "${mode%-hidpi}" != "$mode" ] && picture_times=2

case $mode in
  linux-gui-*)
    prefix=$work/prefix
    # The scale the desktop gives through the X resources, as xrdb would.
    [ "$mode" = linux-gui-hidpi ] && xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	192"
    if [ "$mode" = linux-gui-fatal ]; then light_prefix "$prefix" unregistered; else light_prefix "$prefix" registered; fi
    mkdir -p "$work/tmp"
    [ "$mode" = linux-gui-uninstall ] && patch_first "$prefix"
    [ "$mode" = linux-gui-unknown ] && edit_game_file "$prefix"
    before=$("$demo" digest "$prefix")
    WINEPREFIX=$prefix TMPDIR=$work/tmp "$QM_PROGRAM" >"$work/out" 2>&1 &
    pid=$!
    id=$(wait_for_window '^Quillmoor Patch$' 30)
    shot_until check_ready "$id" "$shots/$mode-ready.png" 30
    case $mode in
      linux-gui-install)
        xdotool key --window "$id" Return 2>/dev/null  # the focus starts on "Install"
        wait_until_patched "$prefix" 60
        shot_until check_done "$id" "$shots/$mode-done.png" 30
        click_du "$id" 320 152  # "Exit"
        wait_exit 0 20
        ;;
      linux-gui-uninstall)
        click_du "$id" 177 152  # "Uninstall patch"
        wait_until_undone "$prefix" 60
        shot_until check_done "$id" "$shots/$mode-done.png" 30
        click_du "$id" 320 152  # "Exit"
        wait_exit 0 20
        ;;
      linux-gui-unknown)
        xdotool key --window "$id" Return 2>/dev/null  # "Install"
        answer_unknown_with_enter "$id" "$prefix" 30
        grep -qi '^Quillmoor Patch: script.INTRO.SCR is at no version' "$work/out" ||
          fail "no question: $(cat "$work/out")"
        ;;
      linux-gui-exit | linux-gui-hidpi)
        [ "$mode" = linux-gui-hidpi ] && check_twice_as_large "$id"
        xdotool key --window "$id" Tab 2>/dev/null
        xdotool key --window "$id" Return 2>/dev/null  # "Exit"
        wait_exit 0 20
        [ "$("$demo" digest "$prefix")" = "$before" ] || fail "the game was changed"
        ;;
      linux-gui-fatal)
        click_du "$id" 250 152  # "Install"
        box=$(wait_for_window '^Error$' 30)
        shot_until check_drawn "$box" "$shots/$mode-error.png" 30
        xdotool key --window "$box" Return 2>/dev/null
        wait_exit 10 20
        grep -qx 'Error: Cannot find installed game path.' "$work/out" || fail "no message: $(cat "$work/out")"
        ;;
    esac
    ;;

  linux-pipe-*)
    prefix=$work/prefix
    if [ "$mode" = linux-pipe-fatal ]; then light_prefix "$prefix" unregistered; else light_prefix "$prefix" registered; fi
    before=$("$demo" digest "$prefix")
    mkdir -p "$work/tmp"
    # No display: none named, or (for the install) one named that no server
    # answers, as in a shell whose X session has gone.
    display=(-u DISPLAY)
    case $mode in
      linux-pipe-install) answers='i\n\n' display=(DISPLAY=:6553) ;;
      linux-pipe-exit) answers='e\n' ;;
      linux-pipe-fatal) answers='i\n' ;;
    esac
    printf "$answers" | env "${display[@]}" WINEPREFIX=$prefix TMPDIR=$work/tmp "$QM_PROGRAM" >"$work/out" 2>"$work/err"
    rc=$?
    cp "$work/out" "$shots/$mode.txt"
    grep -qx 'Quillmoor Patch' "$work/out" || fail "no caption in: $(cat "$work/out")"
    grep -qx 'Quillmoor Patch Version: 1.10' "$work/out" || fail "no heading"
    case $mode in
      linux-pipe-install)
        [ $rc -eq 0 ] || fail "exit code $rc"
        grep -q 'Progress: 100%' "$work/out" || fail "no progress lines"
        grep -qx 'Installation complete.' "$work/out" || fail "no completion text: $(cat "$work/out")"
        "$demo" matches "$prefix" "$QM_TREE" || fail "the game was not patched"
        ;;
      linux-pipe-exit)
        [ $rc -eq 0 ] || fail "exit code $rc"
        [ "$("$demo" digest "$prefix")" = "$before" ] || fail "the game was changed"
        ;;
      linux-pipe-fatal)
        [ $rc -eq 10 ] || fail "exit code $rc"
        grep -q '^(!) Error$' "$work/err" || fail "no error box: $(cat "$work/err")"
        grep -qx 'Cannot find installed game path.' "$work/err" || fail "no message: $(cat "$work/err")"
        ;;
    esac
    ;;

  linux-tmux-*)
    prefix=$work/prefix
    if [ "$mode" = linux-tmux-fatal ]; then light_prefix "$prefix" unregistered; else light_prefix "$prefix" registered; fi
    mkdir -p "$work/tmp"
    tmux_socket=$work/tmux
    tmux -S "$tmux_socket" new-session -d -x 100 -y 40 \
      "env -u DISPLAY WINEPREFIX=$prefix TMPDIR=$work/tmp $QM_PROGRAM; echo \$? >$work/rc; sleep 30"
    screen() { tmux -S "$tmux_socket" capture-pane -p; }
    wait_screen() {  # regex seconds
      local n=0
      until screen | grep -q "$1"; do
        n=$((n + 1))
        [ $n -lt $(($2 * 5)) ] || { screen >&2; fail "the terminal never showed '$1'"; }
        sleep 0.2
      done
    }
    wait_rc() {  # expected-code
      local n=0
      until [ -s "$work/rc" ]; do
        n=$((n + 1)); [ $n -lt 100 ] || fail "the program did not end"; sleep 0.2
      done
      [ "$(cat "$work/rc")" = "$1" ] || fail "exit code $(cat "$work/rc"), expected $1"
    }
    wait_screen 'Install or Exit' 20
    grep -q 'Quillmoor Patch Version: 1.10' < <(screen) || fail "no heading"
    tmux -S "$tmux_socket" send-keys i Enter
    case $mode in
      linux-tmux-install)
        wait_screen 'Installation complete.' 60
        screen >"$shots/$mode.txt"
        # The same screen as a picture, for the documentation (a label takes
        # a backslash as an escape, so each is doubled).
        convert -background '#1e1e1e' -fill '#d8d8d8' -font DejaVu-Sans-Mono -pointsize 13 -border 10 \
          -bordercolor '#1e1e1e' label:"$(sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' -e 's/\\/\\\\/g' "$shots/$mode.txt")" \
          "$shots/$mode.png" 2>/dev/null || echo "note: no picture of the terminal (font missing?)" >&2
        # On a terminal the bar is drawn again in place: one line holds it, full.
        [ "$(screen | grep -c '^\[')" -eq 1 ] || fail "the bar took more than one line"
        screen | grep -q '^\[#\{40\}\] 100%$' || fail "the bar did not fill"
        tmux -S "$tmux_socket" send-keys Enter
        wait_rc 0
        "$demo" matches "$prefix" "$QM_TREE" || fail "the game was not patched"
        ;;
      linux-tmux-fatal)
        # On a terminal the box waits for Enter before the program ends.
        wait_screen 'Press Enter to continue.' 60
        screen >"$shots/$mode.txt"
        screen | grep -q '^(!) Error$' || fail "no error box"
        screen | grep -qx 'Cannot find installed game path.' || fail "no message"
        [ ! -e "$work/rc" ] || fail "the program ended before the box was closed"
        tmux -S "$tmux_socket" send-keys Enter
        wait_rc 10
        ;;
    esac
    ;;

  win32-gui-*)
    # Wine's message-box trace names the text each box shows.
    if [ "$mode" = win32-gui-fatal ]; then
      qm_wine_env "$QM_PLAIN_PREFIX" -all,trace+msgbox
    elif [ "$mode" = win32-gui-hidpi ]; then
      # The demo prefix at 192 dpi: a copy of its own, its files linked but
      # the registry's and the game's copied, which Wine and the run write.
      cp -al "$QM_DEMO_PREFIX" "$work/hidpi" || fail "could not copy the prefix"
      rm -rf "$work/hidpi/drive_c/Games" "$work"/hidpi/*.reg
      cp -a "$QM_DEMO_PREFIX/drive_c/Games" "$work/hidpi/drive_c/" || fail "could not copy the game"
      cp -a "$QM_DEMO_PREFIX"/*.reg "$work/hidpi/" || fail "could not copy the registry"
      qm_wine_env "$work/hidpi" -all,trace+msgbox
      wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 192 /f >/dev/null 2>&1 ||
        fail "could not set the prefix's dpi"
      wineserver -w
    else
      qm_wine_env "$QM_DEMO_PREFIX" -all,trace+msgbox
      "$demo" reset "$WINEPREFIX" "$QM_TREE"
      [ "$mode" = win32-gui-uninstall ] && patch_first "$WINEPREFIX"
      [ "$mode" = win32-gui-unknown ] && edit_game_file "$WINEPREFIX"
    fi
    before=$("$demo" digest "$QM_DEMO_PREFIX")
    wine "$QM_WIN32_PROGRAM" >"$work/out" 2>&1 &
    pid=$!
    id=$(wait_for_window '^Quillmoor Patch$' 60)
    shot_until check_ready "$id" "$shots/$mode-ready.png" 60
    case $mode in
      win32-gui-install)
        click_du "$id" 250 152  # "Install"
        wait_until_patched "$WINEPREFIX" 60
        shot_until check_done "$id" "$shots/$mode-done.png" 60
        click_du "$id" 320 152  # "Exit"
        wait_exit 0 30
        ;;
      win32-gui-uninstall)
        click_du "$id" 177 152  # "Uninstall patch"
        wait_until_undone "$WINEPREFIX" 60
        shot_until check_done "$id" "$shots/$mode-done.png" 60
        click_du "$id" 320 152  # "Exit"
        wait_exit 0 30
        ;;
      win32-gui-unknown)
        click_du "$id" 250 152  # "Install"
        answer_unknown_with_enter "$id" "$WINEPREFIX" 60
        grep -qi 'MSGBOX_OnInit L"script.*INTRO.SCR is at no version' "$work/out" || fail "no question: $(cat "$work/out")"
        ;;
      win32-gui-hidpi)
        check_twice_as_large "$id"
        click_du "$id" 320 152
        wait_exit 0 30
        ;;
      win32-gui-exit)
        click_du "$id" 320 152
        wait_exit 0 30
        [ "$("$demo" digest "$QM_DEMO_PREFIX")" = "$before" ] || fail "the game was changed"
        ;;
      win32-gui-fatal)
        click_du "$id" 250 152
        box=$(wait_for_window '^Error$' 60)
        shot_until check_drawn "$box" "$shots/$mode-error.png" 60
        read -r W H < <(window_size "$box")
        # The box's one button sits centred near its bottom edge.
        xdotool mousemove --window "$box" $((W / 2)) $((H - 22)) click 1
        wait_exit 10 30
        grep -q 'MSGBOX_OnInit L"Cannot find installed game path."' "$work/out" || fail "no message: $(cat "$work/out")"
        ;;
    esac
    ;;
  win32-imports)
    # InitCommonControls is taken from the common controls by ordinal 17.
    i686-w64-mingw32-objdump -p "$QM_WIN32_PROGRAM" >"$work/out" || fail "objdump failed"
    grep -iA3 'DLL Name: comctl32' "$work/out" | grep -Eq '^\s+80000011\s+17\s' ||
      fail "comctl32 imports: $(grep -iA3 'DLL Name: comctl32' "$work/out")"
    ;;
  *)
    fail "unknown mode"
    ;;
esac
echo "ok ($mode)"
