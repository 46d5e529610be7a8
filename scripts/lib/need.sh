# shellcheck shell=bash
# Sourced, not run. qm_need TOOL...: a script that runs TOOLs says in one
# line which of them this machine lacks, and stops, before it has done or
# claimed anything, instead of failing half way with the shell's own error.
qm_need() {
  local tool missing=()
  for tool in "$@"; do command -v "$tool" >/dev/null 2>&1 || missing+=("$tool"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "$(basename "$0"): needs ${missing[*]}, which this machine lacks (scripts/deps.sh installs what the tests use)" >&2
  exit 1
}
