#!/usr/bin/env bash
# The README's first command on a bare machine: a fresh Debian bookworm made
# with debootstrap (minimal variant), with a copy of this work tree in it, runs
# `bash scripts/run-sample.sh </dev/null` first, as root, and then once more
# with the terminal front end answering "Install" and "Exit"; the second run
# must say that the game is patched.
#
#   tests/bare/run.sh [WORK_DIR]      (as root; default WORK_DIR build/bare)
#
# The packages debootstrap fetches are kept as a tarball in WORK_DIR, so that
# later runs download only what the first command installs. The mirror is the
# one this machine's apt uses, or QM_BARE_MIRROR.
set -eu
cd "$(dirname "$0")/../.."
root=$PWD
work=${1:-$root/build/bare}
suite=bookworm
. scripts/lib/debian-root.sh
[ -z "${QM_BARE_MIRROR:-}" ] || export QM_DEBIAN_MIRROR=$QM_BARE_MIRROR
mkdir -p "$work"
work=$(cd "$work" && pwd)
tarball=$work/$suite-minbase.tgz
chroot_dir=$work/root
start=$(date +%s)

mounted() { grep -q " $chroot_dir/proc " /proc/mounts; }
cleanup() {
  if mounted; then umount "$chroot_dir/proc" || umount -l "$chroot_dir/proc"; fi
}
trap cleanup EXIT

# Never remove a tree that still has something mounted in it.
if mounted; then echo "bare: $chroot_dir/proc is mounted" >&2; exit 1; fi
qm_debian_root "$suite" "$chroot_dir" "$tarball"
cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
mount -t proc proc "$chroot_dir/proc"

# The work tree as a new clone would have it: no build output, no history.
mkdir -p "$chroot_dir/src"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$chroot_dir/src" -xf -

in_chroot() {
  chroot "$chroot_dir" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$1"
}

echo "== first command: bash scripts/run-sample.sh </dev/null"
status=0
in_chroot 'cd /src && bash scripts/run-sample.sh </dev/null' >"$work/first.log" 2>&1 || status=$?
tail -n 5 "$work/first.log"
if [ $status -ne 0 ]; then
  echo "bare: the first command failed with exit code $status (log: $work/first.log)" >&2
  exit 1
fi

echo "== the same, installing: printf 'i\\n\\n' | bash scripts/run-sample.sh"
status=0
in_chroot "cd /src && printf 'i\\n\\n' | bash scripts/run-sample.sh" >"$work/install-run.log" 2>&1 || status=$?
tail -n 3 "$work/install-run.log"
if [ $status -ne 0 ] || ! grep -q "is patched: every file matches" "$work/install-run.log"; then
  echo "bare: the sample did not patch the demo game (exit code $status, log: $work/install-run.log)" >&2
  exit 1
fi
cleanup
# A system that passed has nothing to look into; the tarball stays.
mounted || rm -rf "$chroot_dir"
echo "bare: passed in $(( $(date +%s) - start )) s"
