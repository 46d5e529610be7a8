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
[ "$(id -u)" -eq 0 ] || { echo "bare: needs root (debootstrap and chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "bare: needs debootstrap (apt-get install debootstrap)" >&2; exit 1; }

mirror_of_this_machine() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v s="$suite" '$1 == "deb" && $3 == s && $2 ~ /^https?:/ { print $2; exit }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: the URIs of the one whose suites hold the release itself.
    awk -v s="$suite" '
      /^$/ { if (u != "" && ok) { print u; exit } u = ""; ok = 0 }
      $1 == "URIs:" { u = $2 }
      $1 == "Suites:" { for (i = 2; i <= NF; i++) if ($i == s) ok = 1 }
      END { if (u != "" && ok) print u }' "$f"
  done
}
mirror=${QM_BARE_MIRROR:-$(mirror_of_this_machine | grep -v security | head -n 1)}
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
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

if [ ! -f "$tarball" ]; then
  echo "== fetching the $suite base system from $mirror"
  rm -rf "$work/fetch"
  debootstrap --variant=minbase --make-tarball="$tarball.part" "$suite" "$work/fetch" "$mirror" >"$work/fetch.log" 2>&1 ||
    { tail -n 20 "$work/fetch.log" >&2; exit 1; }
  mv "$tarball.part" "$tarball"
  rm -rf "$work/fetch"
fi

# Never remove a tree that still has something mounted in it.
if mounted; then echo "bare: $chroot_dir/proc is mounted" >&2; exit 1; fi
rm -rf "$chroot_dir"
echo "== installing the base system in $chroot_dir"
debootstrap --variant=minbase --unpack-tarball="$tarball" "$suite" "$chroot_dir" "$mirror" >"$work/install.log" 2>&1 ||
  { tail -n 20 "$work/install.log" >&2; exit 1; }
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
