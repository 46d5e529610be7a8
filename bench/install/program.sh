#!/usr/bin/env bash
# The real program against tar: the patch installer that
# scripts/build-patch.sh builds for each data set, run --silent as a player
# runs it, finding the game through the registry of a prefix of the
# benchmark's own, beside tar -xzf of a gzip tarball of the same files and
# tar -xzf followed by sync -f of the game's file system (the durable
# install a player can trust after a power cut). Same machine, same run,
# inputs in the page cache; each command is measured REPEAT times and the
# median wall time and the peak resident memory are printed per data set,
# then one table of every set.
#
#   bench/install/program.sh BENCH_BUILD WORK_DIR [REPEAT]
#
# BENCH_BUILD is a host build with -DQM_BENCH=ON, whose tools make the data
# sets. WORK_DIR needs about 8 GiB. QM_BENCH_SETS picks the sets (default
# "sample thousand many over huge folders nofile processes"):
#   sample     the sample patch (126 files) over its game at version 1.00
#   thousand   1,000 files into a game that has none of them
#   many       65,535 files into a game that has none of them
#   over       the same 65,535 files over a game that holds each at the
#              version before
#   huge       1 GiB in 64 files, beside tar -xf of a plain tarball too
#   folders    4,096 folders of 4 files beside 16,384 files, the game's
#              folders spelt in small letters against the archive's spelling
#   nofile     the 65,535 files under prlimit --nofile=1024:1024 against the
#              default limit
#   processes  the sample with QM_BENCH_PROCESSES (default 3000) sleeping
#              processes of the benchmark's own running
# With QM_BENCH_BEFORE_SRC naming the source tree of another version (a
# git archive of it, say), its own scripts/build-patch.sh builds the
# programs measured as "before", in the same run.
#
#   bash bench/install/program.sh build/rel /tmp/qm-bench-program
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
bench_build=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
repeat=${3:-5}
sets=${QM_BENCH_SETS:-sample thousand many over huge folders nofile processes}
before_src=${QM_BENCH_BEFORE_SRC:-}
processes=${QM_BENCH_PROCESSES:-3000}
make_tree=$bench_build/bench/install/qm-bench-make-tree
measure_bin=$bench_build/bench/install/qm-bench-measure
wanted() { case " $sets " in *" $1 "*) return 0 ;; esac; return 1; }

. "$root/scripts/lib/wine-env.sh"
. "$root/bench/install/timing.sh"
qm_make_prefix fake "$work/prefix" game
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
chmod 700 "$TMPDIR"
game=$WINEPREFIX/drive_c/Games/Quillmoor

versions=after
[ -n "$before_src" ] && versions="before after"
source_of() { if [ "$1" = before ]; then (cd "$before_src" && pwd); else echo "$root"; fi; }

# The data set each benchmark set installs, and the file that marks the
# game directory in its patch.
data_of() {
  case $1 in
    over | nofile) echo many ;;
    processes) echo sample ;;
    folders) echo folders4096 ;;
    *) echo "$1" ;;
  esac
}
marker_of() { case $1 in huge) echo BIG00000.DAT ;; sample) echo QUILLM.EXE ;; *) echo FI00000.DAT ;; esac; }
tree_of() { if [ "$1" = sample ]; then echo "$work/sample-tree"; else echo "$work/$1-tree"; fi; }

data_sets=""
for set in $sets; do
  d=$(data_of "$set")
  case " $data_sets " in *" $d "*) ;; *) data_sets="$data_sets $d" ;; esac
done

# The trees, made once: the sample's by the program's own build, the rest
# by the benchmark's generator, with the version before of the 65,535 files
# for the install over them.
for d in $data_sets; do
  case $d in
    sample) ;;
    folders4096)
      [ -d "$work/$d-tree" ] || "$make_tree" folders 4096 "$work/$d-tree" ;;
    *) [ -d "$work/$d-tree" ] || "$make_tree" "$d" "$work/$d-tree" ;;
  esac
done
if wanted over && [ ! -d "$work/many-old-tree" ]; then
  "$make_tree" --old many "$work/many-old-tree"
fi

# One program per version and data set, as a patch maker builds it.
for version in $versions; do
  for d in $data_sets; do
    out=$work/programs/$version/$d
    [ -x "$out/quillmoor-patch" ] && continue
    args=(--out "$out" --build "$work/program-build/$version")
    [ "$d" = sample ] || args+=(--tree "$work/$d-tree" --marker "$(marker_of "$d")")
    echo "== building the $version program for $d" >&2
    QM_JOBS=${QM_JOBS:-6} bash "$(source_of "$version")/scripts/build-patch.sh" "${args[@]}" >/dev/null
    if [ "$d" = sample ]; then
      # The sample's files and its version 1.00, which its game holds.
      rm -rf "$out/sample-tree" "$out/base"
      cp -r "$work/program-build/$version/patch/sample-tree" "$out/sample-tree"
      cp -r "$work/program-build/$version/patch/base/1.00" "$out/base"
    fi
  done
done
if wanted sample || wanted processes; then
  rm -rf "$work/sample-tree"
  cp -r "$work/programs/after/sample/sample-tree" "$work/sample-tree"
fi
for d in $data_sets; do
  tree=$(tree_of "$d")
  mkdir -p "$work/$d"
  [ -f "$work/$d/tree.tar.gz" ] || tar -czf "$work/$d/tree.tar.gz" -C "$tree" .
  [ "$d" != huge ] || [ -f "$work/$d/tree.tar" ] || tar -cf "$work/$d/tree.tar" -C "$tree" .
done
[ "$repeat" -eq 0 ] && exit 0

# The game before each run: the sample at its version 1.00; the version
# before of every file for "over"; else the tree's folders (spelt in small
# letters with "lower") and the marker at some older version.
spelling=same
fresh_game() {  # set, version
  local d tree
  d=$(data_of "$1")
  tree=$(tree_of "$d")
  rm -rf "$game"
  mkdir -p "$game"
  case $1 in
    sample | processes)
      cp -r "$work/programs/$2/sample/base/." "$game"
      printf 'Quillmoor uninstaller\r\n' >"$game/UNINST.EXE" ;;
    over) cp -r "$work/many-old-tree/." "$game" ;;
    *)
      (cd "$tree" && find . -mindepth 1 -type d -print0) | (cd "$game" && xargs -0 -r mkdir -p)
      printf 'an older version\r\n' >"$game/$(marker_of "$d")" ;;
  esac
  if [ $spelling = lower ]; then
    (cd "$game" && find . -mindepth 1 -depth -type d -name '*[A-Z]*' -print0 |
      perl -0ne 'chomp; m{^(.*/)([^/]*)$}; rename($_, $1 . lc $2) or die "$_: $!\n"')
  fi
}

# Every file of the tree is in the game with its bytes (names read without
# regard to case).
check_game() {  # tree, label
  local missing
  missing=$(comm -23 <(cd "$1" && find . -type f -exec sha256sum {} + | tr A-Z a-z | LC_ALL=C sort) \
                     <(cd "$game" && find . -path ./QMPATCH.BAK -prune -o -type f -exec sha256sum {} + |
                       tr A-Z a-z | LC_ALL=C sort) | head -n 3)
  [ -z "$missing" ] || { echo "$2 did not install the tree: $missing" >&2; exit 1; }
}

# Measures a command REPEAT times (after one run that warms the caches) on
# a fresh game of the set at the version; its median and peak in last_median,
# last_peak.
measure() {  # label, set, version, command...
  local label=$1 set=$2 version=$3
  shift 3
  prepare=(fresh_game "$set" "$version")
  timed_runs "$label" "$measure_bin" "$@"
  printf '  %-34s median %9.4f s   peak RSS %8d KiB\n' "$label" "$last_median" "$last_peak" >&2
}

# The sleeping processes of the "processes" set, ended by their ids.
sleepers=()
start_sleepers() {
  local i
  for ((i = 0; i < processes; i++)); do
    sleep 3600 &
    sleepers+=($!)
  done
}
stop_sleepers() {
  [ ${#sleepers[@]} -gt 0 ] || return 0
  kill "${sleepers[@]}" 2>/dev/null || true
  wait "${sleepers[@]}" 2>/dev/null || true
  sleepers=()
}
trap stop_sleepers EXIT

table=()
row() { table+=("$(printf '| %s | %s | %s | %s |' "$@")"); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }
seconds() { awk -v a="$1" 'BEGIN { printf "%.3f s", a }'; }

# The program of each version, then tar -xzf alone and with sync -f, for
# one set; the row names the program's figures against tar + sync and tar.
program_and_tar() {  # set, row label, [prefix command...]
  local set=$1 label=$2 d tree version programs="" peers
  shift 2
  d=$(data_of "$set")
  tree=$(tree_of "$d")
  echo "== $label" >&2
  declare -A took
  for version in $versions; do
    measure "$version program" "$set" "$version" "$@" "$work/programs/$version/$d/quillmoor-patch" --silent
    check_game "$tree" "$version program"
    took[$version]=$last_median
    programs+="${programs:+ / }$version $(seconds "$last_median") ($((last_peak / 1024)) MiB)"
  done
  measure "tar -xzf" "$set" after tar -xzf "$work/$d/tree.tar.gz" -C "$game"
  local tar=$last_median
  measure "tar -xzf + sync -f" "$set" after sh -c 'tar -xzf "$1" -C "$2" && sync -f "$2"' tar \
    "$work/$d/tree.tar.gz" "$game"
  local synced=$last_median
  peers="tar -xzf $(seconds "$tar"); + sync -f $(seconds "$synced")"
  local ratios=""
  for version in $versions; do
    ratios+="${ratios:+ / }$version $(ratio "${took[$version]}" "$synced") ($(ratio "${took[$version]}" "$tar") tar alone)"
  done
  if [ "$d" = huge ]; then
    measure "tar -xf" "$set" after tar -xf "$work/$d/tree.tar" -C "$game"
    peers+="; tar -xf $(seconds "$last_median")"
    for version in $versions; do ratios+="; $version $(ratio "${took[$version]}" "$last_median") tar -xf"; done
  fi
  row "$label" "$programs" "$peers" "$ratios"
}

# The program of each version against itself under another condition.
program_pair() {  # set, row label, what the second is, second's prefix command...
  local set=$1 label=$2 what=$3 d tree version programs="" ratios=""
  shift 3
  d=$(data_of "$set")
  tree=$(tree_of "$d")
  echo "== $label" >&2
  for version in $versions; do
    local exe=$work/programs/$version/$d/quillmoor-patch plain
    spelling=same
    measure "$version program" "$set" "$version" "$exe" --silent
    plain=$last_median
    [ "$set" = folders ] && spelling=lower
    measure "$version program, $what" "$set" "$version" "$@" "$exe" --silent
    check_game "$tree" "$version program, $what"
    spelling=same
    programs+="${programs:+ / }$version $(seconds "$last_median") against $(seconds "$plain")"
    ratios+="${ratios:+ / }$version $(ratio "$last_median" "$plain")"
  done
  row "$label" "$programs" "the same run $( [ "$set" = folders ] && echo "in the archive's case" || echo "at the default limit")" "$ratios"
}

for set in $sets; do
  case $set in
    sample) program_and_tar sample "sample, 126 files" ;;
    thousand) program_and_tar thousand "1,000 files, new" ;;
    many) program_and_tar many "65,535 files, new" ;;
    over) program_and_tar over "65,535 over an existing game" ;;
    huge) program_and_tar huge "1 GiB in 64 files" ;;
    folders) program_pair folders "4,096 folders spelt in small letters" "small letters" ;;
    nofile) program_pair nofile "65,535 files, nofile 1024" "nofile 1024" prlimit --nofile=1024:1024 ;;
    processes)
      start_sleepers
      program_and_tar processes "sample with $processes more processes"
      stop_sleepers ;;
  esac
done
rm -rf "$game"

echo
echo "| set | program (median, peak RSS) | peer | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${table[@]}"
