#!/usr/bin/env bash
# The README's two commands on a bare machine, in the README's order: a fresh
# Debian bookworm made with debootstrap (minimal variant, tests/bare/chroot.sh)
# with a copy of this work tree in it runs, as root,
#
#   bash scripts/run-sample.sh </dev/null    which must end saying that Exit
#                                            was chosen and nothing changed
#   bash scripts/test.sh                     its own bare step left out, so
#                                            that every suite runs once, there
#
# and fails when either fails. Each command installs what it needs itself
# through scripts/deps.sh: nothing but the base system is there before.
#
#   tests/bare/run.sh [WORK_DIR]      (as root; default WORK_DIR build/bare)
set -eu
cd "$(dirname "$0")/../.."
root=$PWD
work=${1:-$root/build/bare}
. tests/bare/chroot.sh
start=$(date +%s)
bare_make_root bookworm "$work"
work=$(cd "$work" && pwd)

echo "== first command: bash scripts/run-sample.sh </dev/null"
status=0
t0=$(date +%s)
bare_run 'cd /src && bash scripts/run-sample.sh </dev/null' >"$work/first.log" 2>&1 || status=$?
tail -n 3 "$work/first.log"
echo "(run-sample.sh: $(( $(date +%s) - t0 )) s)"
if [ $status -ne 0 ]; then
  echo "bare: the first command failed with exit code $status (log: $work/first.log)" >&2
  exit 1
fi
if ! grep -q "^Exit was chosen: the game in .* was not changed\.$" "$work/first.log"; then
  echo "bare: the first command did not end saying that Exit was chosen and the game was not changed (log: $work/first.log)" >&2
  exit 1
fi

echo "== second command: bash scripts/test.sh"
status=0
t0=$(date +%s)
set -o pipefail
bare_run 'cd /src && QM_BARE=0 bash scripts/test.sh </dev/null' 2>&1 | tee "$work/test.log" || status=$?
set +o pipefail
echo "(test.sh: $(( $(date +%s) - t0 )) s)"
if [ $status -ne 0 ]; then
  echo "bare: the second command failed with exit code $status (log: $work/test.log)" >&2
  exit 1
fi

# And the sample installed, answering "Install" on the terminal: the demo
# game must then be patched.
echo "== the sample again, installing: printf 'i\\n\\n' | bash scripts/run-sample.sh"
status=0
bare_run "cd /src && printf 'i\\n\\n' | bash scripts/run-sample.sh" >"$work/install-run.log" 2>&1 || status=$?
tail -n 1 "$work/install-run.log"
if [ $status -ne 0 ] || ! grep -q "is patched: every file matches" "$work/install-run.log"; then
  echo "bare: the sample did not patch the demo game (exit code $status, log: $work/install-run.log)" >&2
  exit 1
fi
bare_unmount
# A system that passed has nothing to look into; the downloads stay.
bare_remove
echo "bare: passed in $(( $(date +%s) - start )) s"
# The test run's summary again, last, as its closing lines.
echo
awk 'NF == 0 { block = ""; next } { block = block $0 "\n" } END { printf "%s", block }' "$work/test.log"
