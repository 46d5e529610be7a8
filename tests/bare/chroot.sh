# shellcheck shell=bash
# Sourced, not run. A fresh Debian system made with debootstrap (minimal
# variant) for a step that must run where nothing is installed, as root.
#
#   bare_make_root SUITE WORK_DIR
#       a new system of SUITE (bookworm, bullseye, ...) in WORK_DIR/SUITE-root,
#       with /proc, /sys and /dev mounted in it and a copy of this work tree,
#       as a new clone has it, in /src; BARE_ROOT names it. The packages
#       debootstrap fetches are kept as WORK_DIR/SUITE-minbase.tgz and the
#       ones apt-get fetches in WORK_DIR/SUITE-apt, so that a later run
#       downloads only what is new.
#   bare_run COMMAND
#       runs COMMAND with bash in the system, in a clean environment
#   bare_unmount
#       takes down what bare_make_root mounted (set as the EXIT trap)
#   bare_remove
#       removes the system, once nothing is mounted in it
#
# The system and its mirror come from scripts/lib/debian-root.sh.

bare_source_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$bare_source_root/scripts/lib/debian-root.sh"
BARE_ROOT=""

bare_mounted() {  # anything mounted at or below the system's root
  [ -n "$BARE_ROOT" ] && awk -v r="$BARE_ROOT" '$2 == r || index($2, r "/") == 1 { found = 1 } END { exit !found }' /proc/mounts
}

bare_unmount() {
  [ -n "$BARE_ROOT" ] || return 0
  local m
  # Deepest first: /dev/pts before /dev.
  for m in $(awk -v r="$BARE_ROOT" 'index($2, r "/") == 1 { print $2 }' /proc/mounts | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m"
  done
}

bare_remove() {
  if bare_mounted; then echo "bare: $BARE_ROOT still has something mounted; left as it is" >&2; return 1; fi
  rm -rf "$BARE_ROOT"
}

bare_make_root() {  # suite work_dir
  local suite=$1 work=$2
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  BARE_ROOT=$work/$suite-root
  trap bare_unmount EXIT
  # Never remove a tree that still has something mounted in it.
  if bare_mounted; then echo "bare: $BARE_ROOT has something mounted in it" >&2; return 1; fi
  qm_debian_root "$suite" "$BARE_ROOT" "$work/$suite-minbase.tgz" || return 1
  cp /etc/resolv.conf "$BARE_ROOT/etc/resolv.conf"
  mount -t proc proc "$BARE_ROOT/proc"
  mount -t sysfs sysfs "$BARE_ROOT/sys"
  # The machine's devices, terminals (tmux) and shared memory (Xvfb) among
  # them; a slave mount, so that unmounting here leaves the machine's alone.
  mount --rbind /dev "$BARE_ROOT/dev"
  mount --make-rslave "$BARE_ROOT/dev"
  mkdir -p "$work/$suite-apt" "$BARE_ROOT/var/cache/apt/archives"
  mount --bind "$work/$suite-apt" "$BARE_ROOT/var/cache/apt/archives"

  # The work tree as a new clone would have it: no build output, no history.
  mkdir -p "$BARE_ROOT/src"
  tar -C "$bare_source_root" --exclude=./build --exclude=./.git -cf - . | tar -C "$BARE_ROOT/src" -xf -
}

bare_run() {  # command
  chroot "$BARE_ROOT" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL} \
    ${QM_FUZZ_SECONDS:+QM_FUZZ_SECONDS=$QM_FUZZ_SECONDS} \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$1"
}
