#!/usr/bin/env bash
# The whole install (write the compressed payload out, check it, expand, check
# the game, count, copy with each member hashed on its way,
# clean up) against tar -xzf of a gzip tarball of the same files, which is
# what a self-extracting shell installer runs, and against tar -xf of a plain
# tarball and cp -r of the tree, which only write the files. Same machine, same run, inputs
# in the page cache, each measured REPEAT times; the median wall time and the
# peak resident memory are printed per data set.
#
#   bench/install/run.sh BUILD_DIR WORK_DIR [REPEAT]
#
# BUILD_DIR is a host build with -DQM_BENCH=ON (it has the sample patch
# staged). WORK_DIR needs about 5 GiB. QM_BENCH_SETS picks the data sets
# (default "sample many huge folders"). With QM_BENCH_BEFORE naming another
# build's qm-bench-install, each install is measured with that one too, in
# the same run, as "before".
#
# The folder sets hold S folders of 4 files beside 4S files (S = 256, 1024,
# 4096). Each is installed with the game's folders spelt as the archive's
# members are and in small letters, into empty folders and over the files
# of the version before: the spelling should cost next to nothing. "Over"
# installs the many-files set over a game that holds every one of its
# files at the version before, as a real patch meets the game. Those older
# files have the same names and other bytes (qm-bench-make-tree --old), so
# that the install replaces them, as tar -xzf does.
#
# With REPEAT 0 the data sets are only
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
. "$(dirname "$0")/timing.sh"
qm_make_prefix fake "$work/prefix" game
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
chmod 700 "$TMPDIR"
game=$WINEPREFIX/drive_c/Games/Quillmoor

# QM_BENCH_SETS chooses the data sets (default: all).
sets=${QM_BENCH_SETS:-sample many huge over folders}
before=${QM_BENCH_BEFORE:-}
folder_counts="256 1024 4096"
wanted() { case " $sets " in *" $1 "*) return 0 ;; esac; return 1; }

prepare() {  # name, tree directory
  local name=$1 tree=$2 data=$work/$1
  mkdir -p "$data"
  if [ ! -f "$data/UPDATE.PL_" ] || [ ! -f "$data/MANIFEST.TXT" ]; then
    "$pack" "$tree" "$data/UPDATE.PL" >/dev/null
    [ -f "$data/UPDATE.PL_" ] || "$compress" "$data/UPDATE.PL" "$data/UPDATE.PL_"
    # The manifest the install checks against, as a patch build makes it.
    "$manifest" --payload "$data/UPDATE.PL_" --library "$data/UPDATE.PL" --out "$data/MANIFEST.TXT"
    # Only the compressed payload is installed.
    rm "$data/UPDATE.PL"
  fi
  [ -f "$data/tree.tar.gz" ] || tar -czf "$data/tree.tar.gz" -C "$tree" .
  [ -f "$data/tree.tar" ] || tar -cf "$data/tree.tar" -C "$tree" .
}

for set in many huge; do
  wanted $set || { [ $set = many ] && wanted over; }  || continue
  [ -d "$work/$set-tree" ] || "$bin/qm-bench-make-tree" $set "$work/$set-tree"
  prepare $set "$work/$set-tree"
done
if wanted over && [ ! -d "$work/many-old-tree" ]; then
  "$bin/qm-bench-make-tree" --old many "$work/many-old-tree"
fi
wanted sample && prepare sample "$build/patch/sample-tree"
if wanted folders; then
  for s in $folder_counts; do
    [ -d "$work/folders$s-tree" ] || "$bin/qm-bench-make-tree" folders "$s" "$work/folders$s-tree"
    [ -d "$work/folders$s-old-tree" ] || "$bin/qm-bench-make-tree" --old folders "$s" "$work/folders$s-old-tree"
    prepare "folders$s" "$work/folders$s-tree"
  done
fi
[ "$repeat" -eq 0 ] && exit 0

# The game directory holds what the tree's subdirectories need before each
# run: the folders, spelt as in the tree or in small letters, and with
# "existing" the files of the version before in them (the tree $old).
spelling=same
contents=fresh
old=
fresh_game() {  # tree
  rm -rf "$game"
  mkdir -p "$game"
  if [ $contents = existing ]; then
    cp -r "$old/." "$game"
  else
    (cd "$1" && find . -mindepth 1 -type d -print0) | (cd "$game" && xargs -0 -r mkdir -p)
  fi
  if [ $spelling = lower ]; then
    (cd "$game" && find . -mindepth 1 -depth -type d -name '*[A-Z]*' -print0 |
      perl -0ne 'chomp; m{^(.*/)([^/]*)$}; rename($_, $1 . lc $2) or die "$_: $!\n"')
  fi
}

# Each file of a directory with its hash, sorted, but for the backup the
# install keeps; with small letters the names are read without regard to case.
listing() {  # directory
  (cd "$1" && find . -path ./QMPATCH.BAK -prune -o -type f -exec sha256sum {} + |
    if [ $spelling = lower ]; then tr A-Z a-z; else cat; fi | LC_ALL=C sort)
}

check_game() {  # tree, set
  cmp -s <(listing "$1") <(listing "$game") || { echo "install did not write the $2 tree" >&2; exit 1; }
}

measure() {  # label, tree, command...
  local label=$1 tree=$2; shift 2
  prepare=(fresh_game "$tree")
  timed_runs "$label" "$bin/qm-bench-measure" "$@"
  printf '%-22s median %9.4f s   peak RSS %8d KiB\n' "$label" "$last_median" "$last_peak"
}

describe() {  # set, tree
  local data=$work/$1
  cat "$data"/* > /dev/null
  echo "== $1: $(du -sb "$2" | cut -f1) bytes in $(find "$2" -type f | wc -l) files;" \
       "UPDATE.PL_ $(stat -c %s "$data/UPDATE.PL_") bytes, tar.gz $(stat -c %s "$data/tree.tar.gz") bytes"
}

# Measures the install, and the one before when there is one; what the
# last install left must be the tree, byte for byte.
measure_installs() {  # label suffix, set, tree
  local data=$work/$2
  # The install as the program runs it: every check against the manifest,
  # the one before as well, or the two would not be the same work.
  if [ -n "$before" ]; then
    measure "before$1" "$3" "$before" "$data/UPDATE.PL_" "$data/MANIFEST.TXT"
    check_game "$3" "$2"
  fi
  measure "install$1" "$3" "$bin/qm-bench-install" "$data/UPDATE.PL_" "$data/MANIFEST.TXT"
  check_game "$3" "$2"
}

for set in sample many huge over; do
  wanted $set || continue
  tree=$work/$set-tree
  [ "$set" = sample ] && tree=$build/patch/sample-tree
  data_set=$set
  contents=fresh
  if [ "$set" = over ]; then
    data_set=many
    tree=$work/many-tree
    contents=existing
    old=$work/many-old-tree
  fi
  describe $data_set "$tree"
  measure_installs "" $data_set "$tree"
  install_median=$last_median
  measure "tar -xzf" "$tree" tar -xzf "$work/$data_set/tree.tar.gz" -C "$game"
  # The target is an install no slower than tar -xzf, and for the large
  # files no slower than unpacking a plain tar.
  awk -v i="$install_median" -v t="$last_median" \
    'BEGIN { printf "install / tar -xzf = %.2f (target <= 1.00)\n", (t > 0 ? i / t : 0) }'
  measure "tar -xf" "$tree" tar -xf "$work/$data_set/tree.tar" -C "$game"
  target=
  [ $set = huge ] && target=" (target <= 1.00)"
  awk -v i="$install_median" -v t="$last_median" -v g="$target" \
    'BEGIN { printf "install / tar -xf = %.2f%s\n", (t > 0 ? i / t : 0), g }'
  measure "cp -r" "$tree" cp -r "$tree/." "$game"
done

if wanted folders; then
  for s in $folder_counts; do
    set=folders$s
    tree=$work/$set-tree
    old=$work/$set-old-tree
    describe $set "$tree"
    for contents in fresh existing; do
      for spelling in same lower; do
        measure_installs " $contents $spelling" $set "$tree"
        [ $spelling = same ] && same_median=$last_median
      done
      awk -v l="$last_median" -v s="$same_median" -v c=$contents \
        'BEGIN { printf "%s: small letters / same spelling = %.2f (target <= 1.10)\n", c, (s > 0 ? l / s : 0) }'
    done
  done
fi
rm -rf "$game"
