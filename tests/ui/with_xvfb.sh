#!/usr/bin/env bash
# Runs a command against a virtual X server of its own: the server picks a
# free display number itself, so runs side by side never collide. It keeps
# running between clients: a server that resets when its last client leaves
# refuses the next one for a moment.
#
#   with_xvfb.sh [--resetting] COMMAND...
# --resetting: the server resets whenever its last client leaves, as a bare
# X server does; a client that connects, leaves and connects again fails there.
# QM_XVFB_SCREEN: the screen's size and depth, 1024x768x24 unless given (a
# window scaled for a screen of high density needs a larger one).
set -u
reset=-noreset
if [ "${1:-}" = --resetting ]; then
  reset=""
  shift
fi
. "$(dirname "$0")/../../scripts/lib/need.sh"
qm_need Xvfb
fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 "${QM_XVFB_SCREEN:-1024x768x24}" -nolisten tcp $reset 3>"$fifo_dir/display" 2>/dev/null &
xvfb=$!
read -r number <"$fifo_dir/display"
rm -rf "$fifo_dir"
if [ -z "${number:-}" ]; then
  echo "Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=:$number
"$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $rc
