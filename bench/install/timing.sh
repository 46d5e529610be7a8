# shellcheck shell=bash
# Sourced, not run: the timed runs both install benchmarks make.
#
#   timed_runs LABEL MEASURE_BIN COMMAND...
#       runs "${prepare[@]}" and then COMMAND under MEASURE_BIN
#       (qm-bench-measure) REPEAT + 1 times; the first run only warms the
#       page cache. Sets last_median (seconds) and last_peak (KiB).

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

timed_runs() {
  local label=$1 measure_bin=$2 times=() i line
  shift 2
  last_peak=0
  for ((i = 0; i < repeat + 1; i++)); do
    "${prepare[@]}"
    sync
    # A run that failed has no time worth reporting.
    if ! line=$("$measure_bin" "$@" 2>&1 >/dev/null); then
      echo "$label failed: $(printf '%s\n' "$line" | tail -n 3)" >&2
      exit 1
    fi
    line=$(printf '%s\n' "$line" | tail -n 1)
    [ "$i" -eq 0 ] && continue
    times+=("${line% *}")
    [ "${line#* }" -gt "$last_peak" ] && last_peak=${line#* }
  done
  last_median=$(printf '%s\n' "${times[@]}" | median)
}
