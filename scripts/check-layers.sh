#!/usr/bin/env bash
# Fails when a file includes a header of a higher layer. The layers, bottom
# to top, are those of docs/ARCHITECTURE.md; a folder may include its own
# headers and those of lower ranks, never those of a rank of its own or above
# (siblings stay apart). Tests beside a module (names with "test" in them)
# may also use the shared helpers of tests/support.
#   check-layers.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# The sources: git's files and the new ones not yet added, else every file
# outside the build directories.
sources() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h'
  else
    find . \( -path ./build -o -path ./.git \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print |
      sed 's|^\./||'
  fi
}

# folder rank; the longest folder that a path starts with is its layer
declare -A rank=(
  [files]=0
  [crypto]=1
  [diag]=1
  [heap]=2
  [paths]=3 [library]=3 [resources]=3
  [installer/ui]=4 [installer/journal]=4 [installer/discovery]=4
  [installer/manifest]=4
  [installer]=5
  [tools]=6
  [tests/support]=7
  [tests]=8 [bench]=8 [fuzz]=8
)

layer_of() {
  local path=$1 best="" folder
  for folder in "${!rank[@]}"; do
    if [[ $path == "$folder"/* && ${#folder} -gt ${#best} ]]; then best=$folder; fi
  done
  printf '%s' "$best"
}

status=0
# Every top-level folder that holds sources must have a place in the table.
while IFS= read -r dir; do
  if [[ -z ${rank[$dir]+x} ]]; then
    echo "layers: $dir/ holds sources but has no layer; add it to $0 and docs/ARCHITECTURE.md"
    status=1
  fi
done < <(sources | awk -F/ 'NF > 1 { print $1 }' | sort -u)

while IFS= read -r file; do
  from=$(layer_of "$file")
  [[ -n $from ]] || continue
  while IFS= read -r line; do
    target=${line#*\"}
    target=${target%%\"*}
    [[ $target == */* ]] || continue
    to=$(layer_of "$target")
    if [[ -z $to ]]; then
      echo "layers: $file includes \"$target\", which is in no layer"
      status=1
      continue
    fi
    [[ $to == "$from" ]] && continue
    if [[ $to == tests/support && $(basename "$file") == *test* ]]; then continue; fi
    if (( ${rank[$to]} >= ${rank[$from]} )); then
      echo "layers: $file ($from) includes \"$target\" ($to), which is not below it"
      status=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(sources)

if (( status == 0 )); then echo "layers: no include crosses upward"; fi
exit $status
