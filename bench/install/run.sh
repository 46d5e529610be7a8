#!/usr/bin/env bash
# The whole install (write the compressed payload out, check it, expand, check
# the game, count, copy with each member hashed on its way,
# clean up) against tar -xzf of a gzip tarball of the same files, which is
# what a self-extracting shell installer runs. Same machine, same run, inputs
# in the page cache, each measured REPEAT times; the median wall time and the
# peak resident memory are printed per data set.
#
#   bench/install/run.sh BUILD_DIR WORK_DIR [REPEAT]
#
# BUILD_DIR is a host build with -DQM_BENCH=ON (it has the sample patch
# staged). WORK_DIR needs about 5 GiB. With REPEAT 0 the data sets are only
# made (which takes a while), so that the timed runs can be held under a
# lock without it:
#
#   bench/install/run.sh build/main /tmp/qm-bench 0
#   flock /tmp/qm-bench.lock bench/install/run.sh build/main /tmp/qm-bench
set -eu
build=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
repeat=${3:-5}
bin=$build/bench/install
pack=$build/tools/pack/qm-pack
compress=$build/tools/szdd/qm-szdd-compress
manifest=$build/tools/manifest/qm-manifest

# A prefix of the benchmark's own whose registry names the game directory
# as an installed game names it, on drive C:, so that every member's path
# is resolved through the drive link without regard to case.
. "$(dirname "$0")/../../scripts/lib/wine-env.sh"
qm_make_prefix fake "$work/prefix" game
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
chmod 700 "$TMPDIR"
game=$WINEPREFIX/drive_c/Games/Quillmoor

prepare() {  # name, tree directory
  local name=$1 tree=$2 data=$work/$1
  [ -f "$data/UPDATE.PL_" ] && return
  mkdir -p "$data"
  "$pack" "$tree" "$data/UPDATE.PL" >/dev/null
  "$compress" "$data/UPDATE.PL" "$data/UPDATE.PL_"
  tar -czf "$data/tree.tar.gz" -C "$tree" .
}
# The manifest of a data set, made apart from the rest so that sets made
# before manifests existed get one too.
prepare_manifest() {  # name
  local data=$work/$1
  [ -f "$data/MANIFEST.TXT" ] && return
  "$manifest" --payload "$data/UPDATE.PL_" --library "$data/UPDATE.PL" --out "$data/MANIFEST.TXT"
}

[ -d "$work/many-tree" ] || "$bin/qm-bench-make-tree" many "$work/many-tree"
[ -d "$work/huge-tree" ] || "$bin/qm-bench-make-tree" huge "$work/huge-tree"
prepare sample "$build/patch/sample-tree"
prepare many "$work/many-tree"
prepare huge "$work/huge-tree"
for set in sample many huge; do prepare_manifest $set; done
[ "$repeat" -eq 0 ] && exit 0

# The game directory holds what the tree's subdirectories need before each run.
fresh_game() {  # tree
  rm -rf "$game"
  mkdir -p "$game"
  (cd "$1" && find . -mindepth 1 -type d -exec mkdir -p "$game/{}" \;)
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {  # label, tree, command...
  local label=$1 tree=$2; shift 2
  local times=() peak=0 i line
  for ((i = 0; i < repeat + 1; i++)); do
    fresh_game "$tree"
    sync
    # A run that failed has no time worth reporting.
    if ! line=$("$bin/qm-bench-measure" "$@" 2>&1 >/dev/null); then
      echo "$label failed: $line" >&2
      exit 1
    fi
    line=$(printf '%s\n' "$line" | tail -n 1)
    # The first run only warms the page cache.
    [ "$i" -eq 0 ] && continue
    times+=("${line% *}")
    [ "${line#* }" -gt "$peak" ] && peak=${line#* }
  done
  last_median=$(printf '%s\n' "${times[@]}" | median)
  printf '%-8s median %8.3f s   peak RSS %8d KiB\n' "$label" "$last_median" "$peak"
}

for set in sample many huge; do
  data=$work/$set
  tree=$work/$set-tree
  [ "$set" = sample ] && tree=$build/patch/sample-tree
  cat "$data"/* > /dev/null
  echo "== $set: $(du -sb "$tree" | cut -f1) bytes in $(find "$tree" -type f | wc -l) files;" \
       "UPDATE.PL_ $(stat -c %s "$data/UPDATE.PL_") bytes, tar.gz $(stat -c %s "$data/tree.tar.gz") bytes"
  # The install as the program runs it: every check against the manifest.
  measure install "$tree" "$bin/qm-bench-install" "$data/UPDATE.PL_" "$data/MANIFEST.TXT"
  install_median=$last_median
  # What the last install left must be the tree, byte for byte.
  diff -r -q "$tree" "$game" >/dev/null || { echo "install did not write the $set tree" >&2; exit 1; }
  measure tar "$tree" tar -xzf "$data/tree.tar.gz" -C "$game"
  # The target is an install no slower than tar.
  awk -v i="$install_median" -v t="$last_median" \
    'BEGIN { printf "install / tar = %.2f (target <= 1.00)\n", (t > 0 ? i / t : 0) }'
done
rm -rf "$game"
