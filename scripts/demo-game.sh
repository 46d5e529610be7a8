#!/usr/bin/env bash
# The demo game installation the program is run against.
#   demo-game.sh prefix PREFIX TREE    a prefix the linux program can read
#                                      (registry file and drive C:) with the
#                                      game registered and reset as below
#   demo-game.sh reset PREFIX TREE     fresh game directory in the prefix: the
#                                      subdirectories of TREE, an uninstaller
#                                      and version 1.00 of every patched file,
#                                      byte for byte the sample patch's base
#                                      tree (qm-make-sample-tree --base)
#   demo-game.sh matches PREFIX TREE   every file of TREE is in the game
#                                      directory with the same bytes
#   demo-game.sh digest PREFIX         one line per file of the game directory
set -eu
. "$(dirname "$0")/lib/wine-env.sh"
command=$1
prefix=$2
game=$prefix/drive_c/Games/Quillmoor

# The installer matches names without regard to case, as Windows does, so the
# game directory may spell them differently from the tree.
find_in_game() {
  local rel=$1
  find "$game" -ipath "$game/$rel" -type f -print -quit
}

case $command in
  prefix)
    qm_make_prefix fake "$prefix" game
    exec "$0" reset "$prefix" "$3"
    ;;
  reset)
    tree=$3
    rm -rf "$game"
    mkdir -p "$game"
    (cd "$tree" && find . -mindepth 1 -type d) | while IFS= read -r d; do mkdir -p "$game/$d"; done
    printf 'Quillmoor uninstaller\r\n' >"$game/UNINST.EXE"
    (cd "$tree" && find . -type f) | while IFS= read -r f; do printf 'version 1.0 of %s\r\n' "$f" >"$game/$f"; done
    ;;
  matches)
    tree=$3
    status=0
    count=0
    while IFS= read -r f; do
      count=$((count + 1))
      installed=$(find_in_game "${f#./}")
      if [ -z "$installed" ]; then
        echo "missing in the game directory: $f" >&2
        status=1
      elif ! cmp -s "$tree/$f" "$installed"; then
        echo "differs from the patch: $f" >&2
        status=1
      fi
    done < <(cd "$tree" && find . -type f | sort)
    [ "$count" -gt 0 ] || { echo "the patch tree $tree is empty" >&2; status=1; }
    exit $status
    ;;
  digest)
    (cd "$game" && find . -type f -exec md5sum {} + | sort)
    ;;
  *)
    echo "unknown command $command" >&2
    exit 2
    ;;
esac
