#!/usr/bin/env bash
# How scripts/build-patch.sh scales with the payload: makes a tree of
# incompressible game files (random bytes) of the given total size and builds
# the patch installer for it, both targets, from a fresh build directory.
# Prints the wall time and the peak resident memory of the largest single
# process of the build (GNU time's figure), and the sizes of what was made.
#
#   bench/build-patch/run.sh [BYTES [FILES [WORK_DIR]]]
#
# BYTES defaults to 1 GiB in FILES files (default 256); WORK_DIR (default
# build/bench-build-patch) needs about ten times BYTES of disk. The tree is
# kept for the next run of the same size; the build is made anew each time.
# QM_JOBS sets the build's parallel jobs (default 4). QM_SOURCE_DIR builds
# another checkout's build-patch.sh (to compare with an older version).
set -eu
cd "$(dirname "$0")/../.."
root=$PWD
source_dir=${QM_SOURCE_DIR:-$root}
bytes=${1:-1073741824}
files=${2:-256}
work=${3:-$root/build/bench-build-patch}
mkdir -p "$work"
work=$(cd "$work" && pwd)
tree=$work/tree-$bytes-$files

if [ ! -f "$tree.done" ]; then
  echo "== making $files files of random bytes, $bytes bytes in all, in $tree" >&2
  rm -rf "$tree"
  mkdir -p "$tree"
  per=$((bytes / files))
  for ((i = 0; i < files; i++)); do
    size=$per
    [ $i -eq $((files - 1)) ] && size=$((bytes - per * (files - 1)))
    head -c "$size" /dev/urandom >"$tree/$(printf 'F%05d.BIN' "$i")"
  done
  touch "$tree.done"
fi

build=$work/build
out=$work/out
rm -rf "$build" "$out"
echo "== scripts/build-patch.sh --tree $tree (from $source_dir)" >&2
export QM_JOBS=${QM_JOBS:-4}
/usr/bin/time -v -o "$work/time.txt" bash "$source_dir/scripts/build-patch.sh" --tree "$tree" --out "$out" \
  --build "$build" >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log" >&2; exit 1; }
wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
echo "payload: $(stat -c %s "$build/patch/UPDATE.PL_") bytes compressed ($bytes bytes in $files files)"
echo "programs: linux $(stat -c %s "$out/quillmoor-patch") bytes, win32 $(stat -c %s "$out/quillmoor-patch.exe") bytes"
echo "wall time: $wall   peak RSS: $peak KiB ($((peak / 1024)) MiB)"
echo "slowest steps (ms):"
for log in "$build/.ninja_log" "$build/win32/.ninja_log"; do
  awk -v where="${log#$build/}" 'NR > 1 && $4 !~ /^\// { print $2 - $1, where ":", $4 }' "$log"
done | sort -rn | head -n 6 | sed 's/^/  /'
echo "when the payload's steps ran (s from the build's start):"
awk 'NR > 1 && $4 ~ /^(patch\/UPDATE\.PL_?|installer\/quillmoor-patch|CMakeFiles\/win32(_libraries)?)$/ {
       printf "  %6.1f - %6.1f  %s\n", $1 / 1000, $2 / 1000, $4 }' "$build/.ninja_log" | sort -n
cp "$build/.ninja_log" "$work/host.ninja_log"
cp "$build/win32/.ninja_log" "$work/win32.ninja_log"
# The programs are as large as the payload; only the figures are kept.
rm -rf "$build" "$out"
