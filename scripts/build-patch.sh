#!/usr/bin/env bash
# Builds the patch installer for a set of game files and release notes, for
# both targets: the linux program and the 32-bit Windows program.
#
#   scripts/build-patch.sh --notes FILE --tree DIR --out DIR [--base DIR]... [--marker NAME]
#                          [--build DIR] [--program NAME] [--sign-cert FILE --sign-key FILE]
#
#   --notes FILE    release notes shown in the dialog (plain text, CR LF line
#                   ends recommended); default: the sample's notes
#   --tree DIR      the game files to install, as they lie in the game
#                   directory; each subdirectory becomes a nested library and
#                   is installed into the subdirectory of the same name.
#                   Names must fit 8.3. Default: the generated sample files
#   --out DIR       where the two programs are put (created if missing)
#   --base DIR      the game directory as it was at a version the patch
#                   accepts; may be given more than once. The program refuses
#                   a game whose files are at none of them (or already new).
#                   Default with the sample: its version 1.00; with a --tree
#                   and no --base, any old file is accepted
#   --marker NAME   the file every installed game directory holds (its
#                   executable, say); the manifest carries it and a directory
#                   without it is refused. Required with --tree; for the
#                   sample: QUILLM.EXE
#   --build DIR     build directory (default: build/patch)
#   --program NAME  the program's target name (default: quillmoor-patch)
#   --sign-cert FILE, --sign-key FILE
#                   sign the Windows program with Authenticode (osslsigncode):
#                   the publisher's code-signing certificate and its private
#                   key, PEM or DER; the signed program still checks itself
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
notes="" tree="" out="" build="$root/build/patch" program=quillmoor-patch bases="" marker=""
sign_cert="" sign_key=""

# The text above: asked for, on standard output; after a mistake, on
# standard error with the usage error's code.
help_text() { sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//'; }
usage() { help_text >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --notes) [ $# -ge 2 ] || usage; notes=$2; shift 2;;
    --tree) [ $# -ge 2 ] || usage; tree=$2; shift 2;;
    --out) [ $# -ge 2 ] || usage; out=$2; shift 2;;
    --base) [ $# -ge 2 ] || usage
      [ -d "$2" ] || { echo "build-patch: no such directory: $2" >&2; exit 1; }
      bases="${bases:+$bases;}$(cd "$2" && pwd)"; shift 2;;
    --marker) [ $# -ge 2 ] || usage; marker=$2; shift 2;;
    --build) [ $# -ge 2 ] || usage; build=$2; shift 2;;
    --program) [ $# -ge 2 ] || usage; program=$2; shift 2;;
    --sign-cert) [ $# -ge 2 ] || usage; sign_cert=$2; shift 2;;
    --sign-key) [ $# -ge 2 ] || usage; sign_key=$2; shift 2;;
    -h|--help) help_text; exit 0;;
    *) echo "build-patch: unknown argument: $1" >&2; usage;;
  esac
done
[ -n "$out" ] || { echo "build-patch: --out DIR is required" >&2; usage; }
# "out/" names the same directory as "out"; the paths printed are spelt once.
while [ "$out" != / ] && [ "${out%/}" != "$out" ]; do out=${out%/}; done
if [ -n "$notes" ]; then
  [ -f "$notes" ] || { echo "build-patch: no such file: $notes" >&2; exit 1; }
  notes=$(cd "$(dirname "$notes")" && pwd)/$(basename "$notes")
else
  notes=$root/resources/sample/README.TXT
fi
if [ -n "$tree" ]; then
  [ -d "$tree" ] || { echo "build-patch: no such directory: $tree" >&2; exit 1; }
  tree=$(cd "$tree" && pwd)
  [ -n "$marker" ] || { echo "build-patch: --marker NAME is required with --tree: the file that marks the game's directory" >&2; usage; }
else
  marker=${marker:-QUILLM.EXE}
fi
if [ -n "$sign_cert" ] || [ -n "$sign_key" ]; then
  [ -n "$sign_cert" ] && [ -n "$sign_key" ] || { echo "build-patch: --sign-cert and --sign-key go together" >&2; usage; }
  for f in "$sign_cert" "$sign_key"; do
    [ -f "$f" ] || { echo "build-patch: no such file: $f" >&2; exit 1; }
  done
  command -v osslsigncode >/dev/null || { echo "build-patch: signing needs osslsigncode (Debian package osslsigncode)" >&2; exit 1; }
fi
case $marker in
  */*|*\\*|*:*|*\"*) echo "build-patch: --marker must be a plain file name: $marker" >&2; exit 1;;
esac

# The linux program players get runs on every system from Debian 11 and
# Ubuntu 20.04 on: it is built against Debian 11's C library, with clang
# (scripts/linux-sysroot.sh makes that system once, as root).
sysroot=${QM_SYSROOT:-$root/build/bullseye/sysroot}
bash "$root/scripts/linux-sysroot.sh" "$sysroot"
# A build directory configured otherwise keeps its compiler and what it
# found: it is configured afresh.
if [ -f "$build/CMakeCache.txt" ] && ! { grep -qxF "CMAKE_SYSROOT:PATH=$sysroot/root" "$build/CMakeCache.txt" &&
  grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' "$build/CMakeCache.txt"; }; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
# The test suites check the sample patch's own figures; a patch build leaves
# them out.
cmake -C "$sysroot/build.cmake" -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_WITH_WIN32=ON -DQM_TESTS=OFF \
  -DQM_PATCH_NOTES="$notes" -DQM_PATCH_TREE="$tree" -DQM_PATCH_BASES="$bases" -DQM_GAME_MARKER="$marker" >/dev/null
cmake --build "$build" -j "${QM_JOBS:-$(nproc)}"

linux_program=$(find "$build" -path "$build/win32" -prune -o -type f -name "$program" -perm -u+x -print | head -n 1)
win32_program=$(find "$build/win32" -type f -name "$program.exe" | head -n 1)
if [ -z "$linux_program" ] || [ -z "$win32_program" ]; then
  echo "build-patch: the build made no program named $program (linux) and $program.exe (win32)" >&2
  exit 1
fi
# Windows takes the program's rights and its file properties from these two
# resources; without them it would guess from the file's name whether to
# elevate.
# The directory's types (24 the manifest, 16 the version information) and the
# text of its section, which holds the small resources' data; the payload's
# data lies elsewhere, so neither look reads it.
types=$(i686-w64-mingw32-objdump -p "$win32_program" 2>/dev/null | sed -n 's/^0[0-9a-f]*   Entry: ID: 0x0000\(18\|10\),.*/\1/p' || true)
manifest=$(i686-w64-mingw32-objdump -s -j .rsrc "$win32_program" 2>/dev/null |
  awk '/^ [0-9a-f]+ / { sub(/^ [0-9a-f]+ /, ""); printf "%s", substr($0, 38) }' || true)
if ! grep -q 18 <<<"$types" || ! grep -q 10 <<<"$types" || ! grep -q 'asInvoker' <<<"$manifest"; then
  echo "build-patch: $win32_program carries no manifest or no version information" >&2
  exit 1
fi
mkdir -p "$out"
cp "$linux_program" "$out/"
if [ -n "$sign_cert" ]; then
  # Signed after the seal, which leaves out what signing writes; the signed
  # program must still accept itself.
  . "$root/scripts/lib/sign.sh"
  qm_sign_program "$sign_cert" "$sign_key" "$win32_program" "$out/$program.exe" ||
    { echo "build-patch: osslsigncode could not sign $win32_program" >&2; exit 1; }
  "$build/tools/seal/qm-seal" --check "$out/$program.exe" ||
    { echo "build-patch: the signed program no longer matches its seal" >&2; exit 1; }
else
  cp "$win32_program" "$out/"
fi
echo "Patch installer for the release notes $notes"
echo "and the game files ${tree:-of the sample}:"
ls -l "$out/$program" "$out/$program.exe"
[ -n "$sign_cert" ] && echo "$program.exe signed with $sign_cert"
echo "Accepted versions: ${bases:-any (no --base given)}" | tr ';' ' '
echo "Payload: $(stat -c %s "$build/patch/UPDATE.PL") bytes, compressed to $(stat -c %s "$build/patch/UPDATE.PL_")"
