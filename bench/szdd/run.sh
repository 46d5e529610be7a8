#!/usr/bin/env bash
# SZDD benchmarks in one run on the same files. Makes a binary corpus (from
# /usr/bin) and a text corpus (from /usr/share/doc and /usr/include) of
# QM_SZDD_CORPUS_BYTES each (default 50 MiB) under the build directory,
# compresses both with mscompress and with ours, expands mscompress's output
# with every expander, and prints speeds (MB/s of expanded data, 10^6 bytes)
# with our ratios.
#   bash bench/szdd/run.sh            (QM_BENCH_DIR=... to build elsewhere)
set -eu
cd "$(dirname "$0")/../.."
root=$PWD
out=${QM_BENCH_DIR:-$root/build/bench}
size=${QM_SZDD_CORPUS_BYTES:-52428800}
jobs=${QM_JOBS:-6}
host=$out/host
w32=$out/win32
corpus=$out/szdd-corpus
prefix=$out/wineprefix
mkdir -p "$out" "$corpus"

echo "== building" >&2
cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BENCH=ON -DQM_TESTS=OFF >/dev/null
cmake --build "$host" -j "$jobs" --target szdd_bench qm-szdd-compress qm-szdd-expand >/dev/null
# The LZCopy program stands alone; compiling it directly spares a whole win32
# configuration with benchmarks that need the host's benchmark library.
mkdir -p "$w32"
i686-w64-mingw32-g++-posix -O2 -static -o "$w32/szdd_lzcopy_bench.exe" bench/szdd/win32/lzcopy_bench.cpp -llz32
. scripts/lib/wine-env.sh
[ -f "$prefix/system.reg" ] || (qm_make_prefix real "$prefix")

make_corpus() {  # name, then a command that lists candidate files
  local name=$1; shift
  local file=$corpus/$name
  if [ -f "$file" ] && [ "$(stat -c %s "$file")" -eq "$size" ]; then return; fi
  echo "== making the $name corpus" >&2
  "$@" | head -c "$size" > "$file" || true
  [ "$(stat -c %s "$file")" -eq "$size" ] || { echo "not enough data for the $name corpus" >&2; exit 1; }
}
binary_files() {
  find /usr/bin -maxdepth 1 -type f -size +4k -print0 | sort -z | xargs -0 cat 2>/dev/null
}
text_files() {
  { find /usr/share/doc -type f ! -name '*.gz' ! -name '*.bz2' ! -name '*.xz' -print0
    find /usr/include -type f -print0; } | sort -z | xargs -0 grep -Il . 2>/dev/null | tr '\n' '\0' |
    xargs -0 cat 2>/dev/null
}
make_corpus binary binary_files
make_corpus text text_files

now() { date +%s.%N; }
mbps() { awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / s / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

declare -A R
for name in binary text; do
  src=$corpus/$name
  echo "== $name: mscompress" >&2
  rm -f "$src"_
  t0=$(now); mscompress "$src" >/dev/null; t1=$(now)
  R[$name.mscompress]=$(mbps "$size" "$(awk -v a="$t0" -v b="$t1" 'BEGIN{print b-a}')")
  R[$name.mscompress.size]=$(stat -c %s "$src"_)

  echo "== $name: qm-szdd-compress (best of 3)" >&2
  best=
  for i in 1 2 3; do
    t0=$(now); "$host/tools/szdd/qm-szdd-compress" "$src" "$src.ours_"; t1=$(now)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN{print b-a}')
    best=$(awk -v a="${best:-1e30}" -v b="$s" 'BEGIN{print (b < a) ? b : a}')
  done
  R[$name.compress]=$(mbps "$size" "$best")
  R[$name.compress.size]=$(stat -c %s "$src.ours_")
  "$host/tools/szdd/qm-szdd-expand" "$src.ours_" "$src.check"
  cmp -s "$src" "$src.check" || { echo "our round trip of $name differs" >&2; exit 1; }

  echo "== $name: msexpand" >&2
  t0=$(now); msexpand < "$src"_ > "$src.msexpand"; t1=$(now)
  cmp -s "$src" "$src.msexpand" || { echo "msexpand output of $name differs" >&2; exit 1; }
  R[$name.msexpand]=$(mbps "$size" "$(awk -v a="$t0" -v b="$t1" 'BEGIN{print b-a}')")

  echo "== $name: Wine LZCopy (best of 3)" >&2
  read -r n s < <(qm_wine_env "$prefix"; wine "$w32/szdd_lzcopy_bench.exe" "$src"_ "$src.lzcopy" 3 | tr -d '\r')
  cmp -s "$src" "$src.lzcopy" || { echo "LZCopy output of $name differs" >&2; exit 1; }
  R[$name.lzcopy]=$(mbps "$size" "$s")

  R[$name.rss.ours]=$(peak_kb "$host/tools/szdd/qm-szdd-expand" "$src"_ "$src.rss")
  rm -f "$src.msexpand" "$src.lzcopy" "$src.check" "$src.rss"
done
printf 'tiny' > "$corpus/tiny" && "$host/tools/szdd/qm-szdd-compress" "$corpus/tiny" "$corpus/tiny_"
R[tiny.rss.ours]=$(peak_kb "$host/tools/szdd/qm-szdd-expand" "$corpus/tiny_" "$corpus/tiny.out")

echo "== in-process: ours and libmspack (Google Benchmark)" >&2
QM_SZDD_CORPUS=$corpus "$host/bench/szdd/szdd_bench" --benchmark_format=csv 2>/dev/null > "$out/szdd_bench.csv"
gb() {  # benchmark name -> MB/s
  awk -F, -v n="\"$1/" 'index($1, n) == 1 { printf "%.1f", $6 / 1e6 }' "$out/szdd_bench.csv"
}
rm -f "$corpus"/*.bench-*

echo
printf '%-34s %12s %12s\n' "" "binary" "text"
row() { printf '%-34s %12s %12s\n' "$1" "$2" "$3"; }
for n in binary text; do
  R[$n.ours]=$(gb "expand/ours/$n")
  R[$n.mspack]=$(gb "expand/libmspack/$n")
done
row "corpus bytes" "$size" "$size"
row "expand MB/s: ours" "${R[binary.ours]}" "${R[text.ours]}"
row "expand MB/s: libmspack" "${R[binary.mspack]}" "${R[text.mspack]}"
row "expand MB/s: Wine LZCopy" "${R[binary.lzcopy]}" "${R[text.lzcopy]}"
row "expand MB/s: msexpand" "${R[binary.msexpand]}" "${R[text.msexpand]}"
row "  ours / libmspack (>= 4)" "$(ratio "${R[binary.ours]}" "${R[binary.mspack]}")" "$(ratio "${R[text.ours]}" "${R[text.mspack]}")"
row "  ours / Wine LZCopy (>= 2.5)" "$(ratio "${R[binary.ours]}" "${R[binary.lzcopy]}")" "$(ratio "${R[text.ours]}" "${R[text.lzcopy]}")"
row "  ours / msexpand" "$(ratio "${R[binary.ours]}" "${R[binary.msexpand]}")" "$(ratio "${R[text.ours]}" "${R[text.msexpand]}")"
row "expander peak RSS KB (tiny: ${R[tiny.rss.ours]})" "${R[binary.rss.ours]}" "${R[text.rss.ours]}"
row "compress MB/s: ours" "${R[binary.compress]}" "${R[text.compress]}"
row "compress MB/s: ours in-process" "$(gb "compress/ours/binary")" "$(gb "compress/ours/text")"
row "compress MB/s: mscompress" "${R[binary.mscompress]}" "${R[text.mscompress]}"
row "  ours / mscompress (>= 20)" "$(ratio "${R[binary.compress]}" "${R[binary.mscompress]}")" "$(ratio "${R[text.compress]}" "${R[text.mscompress]}")"
row "output bytes: ours" "${R[binary.compress.size]}" "${R[text.compress.size]}"
row "output bytes: mscompress" "${R[binary.mscompress.size]}" "${R[text.mscompress.size]}"
row "  ours / mscompress (<= 1)" "$(ratio "${R[binary.compress.size]}" "${R[binary.mscompress.size]}")" "$(ratio "${R[text.compress.size]}" "${R[text.mscompress.size]}")"
