#!/usr/bin/env bash
# The released linux program on the oldest system players still use: built
# as scripts/build-patch.sh builds it (against the Debian 11 system root of
# scripts/linux-sysroot.sh), it must need no symbol of a C library newer
# than 2.31, and in a fresh Debian 11 with no more than a desktop's X
# libraries every library it needs must be found, --version must run, and a
# --silent install of the sample must patch a demo game.
#
#   tests/bullseye/run.sh [WORK_DIR]      (as root; default WORK_DIR build/bullseye)
#
# The packages of both systems are kept as tarballs in WORK_DIR.
set -eu
cd "$(dirname "$0")/../.."
root=$PWD
work=${1:-$root/build/bullseye}
. scripts/lib/debian-root.sh
mkdir -p "$work"
work=$(cd "$work" && pwd)
player=$work/player
start=$(date +%s)
fail() { echo "bullseye: $*" >&2; exit 1; }

mounted() { grep -q " $player/proc " /proc/mounts; }
cleanup() {
  if mounted; then umount "$player/proc" || umount -l "$player/proc"; fi
}
trap cleanup EXIT

bash scripts/linux-sysroot.sh "$work/sysroot"
echo "== building the linux program against $work/sysroot/root"
build=$work/build
cmake -C "$work/sysroot/build.cmake" -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF \
  >"$work/configure.log" 2>&1 ||
  { tail -n 20 "$work/configure.log" >&2; exit 1; }
cmake --build "$build" -j "${QM_JOBS:-$(nproc)}" --target quillmoor-patch >"$work/build.log" 2>&1 ||
  { tail -n 20 "$work/build.log" >&2; exit 1; }
program=$build/installer/quillmoor-patch
tree=$build/patch/sample-tree

# The newest C library version any of its symbols names.
newest=$(objdump -T "$program" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n 1)
echo "needs $newest at most"
[ "$(printf '%s\n' "$newest" GLIBC_2.31 | sort -V | tail -n 1)" = GLIBC_2.31 ] ||
  fail "the program needs $newest: $(objdump -T "$program" | grep "$newest" | head -n 5)"
! readelf -d "$program" | grep -q 'libcrypto\|libssl\|libstdc++\|libfltk' ||
  fail "the program needs a library that not every system has: $(readelf -d "$program" | grep NEEDED)"

# A player's system: Debian 11 and the X libraries of any desktop.
if mounted; then fail "$player/proc is mounted"; fi
qm_debian_root bullseye "$player" "$work/bullseye-player.tgz" \
  libx11-6,libxext6,libxrender1,libxfixes3,libxcursor1,libxft2,libxinerama1,libfontconfig1
mount -t proc proc "$player/proc"
# The program, the demo game's script with the helpers it sources, and the
# sample's files.
mkdir -p "$player/patch/scripts"
cp "$program" "$player/patch/"
cp scripts/demo-game.sh "$player/patch/scripts/"
cp -a scripts/lib "$player/patch/scripts/"
cp -a "$tree" "$player/patch/tree"

in_chroot() {
  chroot "$player" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$1"
}
missing=$(in_chroot 'ldd /patch/quillmoor-patch' | grep 'not found' || true)
[ -z "$missing" ] || fail "libraries not found on Debian 11: $missing"
in_chroot '/patch/quillmoor-patch --version' >"$work/version.log" 2>&1 ||
  fail "--version failed: $(cat "$work/version.log")"
head -n 1 "$work/version.log"
status=0
in_chroot 'cd /patch && scripts/demo-game.sh prefix /root/prefix tree &&
  WINEPREFIX=/root/prefix ./quillmoor-patch --silent && scripts/demo-game.sh matches /root/prefix tree' \
  >"$work/install.log" 2>&1 || status=$?
[ $status -eq 0 ] || fail "the --silent install failed with exit code $status: $(tail -n 5 "$work/install.log")"
echo "a --silent install patched the demo game"
cleanup
mounted || rm -rf "$player"
echo "bullseye: passed in $(( $(date +%s) - start )) s"
