#!/usr/bin/env bash
# The Windows program signed with Authenticode after it was built, as its
# publisher signs it: the signature verifies, the signed program installs
# the patch under Wine, and a byte changed anywhere but in what signing
# writes still makes it refuse itself as damaged, the game untouched.
#
#   signed_program_test.sh
# Environment: QM_WIN32_PROGRAM, QM_SEAL (qm-seal), QM_TREE, QM_DEMO_PREFIX
# (a Wine prefix with the game registered).
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
demo=$root/scripts/demo-game.sh
. "$root/scripts/lib/wine-env.sh"
. "$root/scripts/lib/sign.sh"
. "$root/scripts/lib/bytes.sh"
qm_need openssl osslsigncode
qm_wine_env "$QM_DEMO_PREFIX"
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL ($row): $*" >&2
  failures=$((failures + 1))
}

# A self-signed code-signing certificate of a made-up publisher.
row="signing"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quillmoor Test Publisher" \
  -addext extendedKeyUsage=codeSigning -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/openssl.err" ||
  { cat "$work/openssl.err" >&2; exit 1; }
signed=$work/signed.exe
qm_sign_program "$work/cert.pem" "$work/key.pem" "$QM_WIN32_PROGRAM" "$signed" || { echo "signing failed" >&2; exit 1; }
osslsigncode verify -CAfile "$work/cert.pem" -in "$signed" >"$work/verify.out" 2>&1 ||
  fail "the signature does not verify: $(tail -5 "$work/verify.out")"
"$QM_SEAL" --check "$signed" || fail "the signed program's seal does not match"
# Sealing comes first: a seal made after the signature would lie past the
# certificate table, where no signature may be followed by anything.
cp "$signed" "$work/resealed.exe"
"$QM_SEAL" "$work/resealed.exe" 2>"$work/reseal.err" && fail "a signed program was sealed again"
grep -q "signed already" "$work/reseal.err" || fail "sealing a signed program: $(cat "$work/reseal.err")"
cmp -s "$signed" "$work/resealed.exe" || fail "sealing a signed program changed it"

# Runs a copy of the program with --silent against a fresh game; leaves rc
# and what it printed in $work/out.
run() {
  "$demo" reset "$QM_DEMO_PREFIX" "$QM_TREE"
  before=$("$demo" digest "$QM_DEMO_PREFIX")
  timeout 120 wine "$1" --silent >"$work/out" 2>&1
  rc=$?
  wineserver -w
}

row="signed"
run "$signed"
[ "$rc" -eq 0 ] || fail "exit code $rc: $(head -c 600 "$work/out")"
"$demo" matches "$QM_DEMO_PREFIX" "$QM_TREE" || fail "the game was not patched"

# Where the file's parts lie: its sections from the linker's own tool, the
# certificate table from the header.
section() {  # name: "offset size address" in decimal
  local fields
  fields=$(i686-w64-mingw32-objdump -h "$signed" | awk -v name="$1" '$2 == name { print $6, $3, $4 }')
  set -- $fields
  echo $((16#$1)) $((16#$2)) $((16#$3))
}
le32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
pe=$(le32 "$signed" 60)
table=$(le32 "$signed" $((pe + 24 + 128)))
size=$(stat -c %s "$signed")
read -r text _ text_address <<<"$(section .text)"
read -r rsrc rsrc_size _ <<<"$(section .rsrc)"
# The code changed is the undo's, which an install never runs: a change in
# code that runs before the program checks itself could stop it otherwise.
undo=$(i686-w64-mingw32-nm "$signed" | awk '$2 == "T" && $3 ~ /Uninstall_Patch/ { print $1; exit }')
[ -n "$undo" ] || { echo "the program has no symbol Uninstall_Patch" >&2; exit 1; }
undo=$((16#$undo))

# Each row: a name and what is done to a copy of the signed program.
#   flip OFFSET: one bit of the byte there changed
#   digit OFFSET: the hexadecimal digit there changed into another one
#   append / cut: a few bytes added after the certificate table, or the
#   last few of it lost
damage() {  # how offset
  cp "$signed" "$work/damaged.exe"
  case $1 in
    flip | digit)
      local byte
      byte=$(qm_byte_at "$work/damaged.exe" "$2")
      if [ "$1" = flip ]; then
        byte=$((byte ^ 16))
      else
        case $(printf "\\$(printf %o "$byte")") in [0-9a-f]) ;; *) echo "no digit at $2" >&2; exit 1 ;; esac
        byte=$((byte == 55 ? 56 : 55))  # '7', or '8' where it was one
      fi
      qm_set_byte "$work/damaged.exe" "$2" "$byte"
      ;;
    append) printf 'trailing' >>"$work/damaged.exe" ;;
    cut) truncate -s $((size - 16)) "$work/damaged.exe" ;;
  esac
}
rows=(
  "code:flip:$((text + undo - text_address + 16))"
  "resource:flip:$((rsrc + rsrc_size / 2))"
  "header:flip:$((pe + 8))"
  "section table:flip:$((pe + 24 + $(od -An -tu2 -j $((pe + 20)) -N2 "$signed" | tr -d ' ') + 1))"
  "seal:digit:$((table - 87 + 40))"
  "after the signature:append:0"
  "certificate table cut short:cut:0"
)
for entry in "${rows[@]}"; do
  IFS=: read -r row how offset <<<"$entry"
  damage "$how" "$offset"
  cmp -s "$signed" "$work/damaged.exe" && fail "the copy was not changed"
  "$QM_SEAL" --check "$work/damaged.exe" 2>/dev/null && fail "qm-seal --check accepts it"
  run "$work/damaged.exe"
  [ "$rc" -eq 2 ] || fail "exit code $rc, expected 2: $(head -c 600 "$work/out")"
  grep -q "The patch is damaged" "$work/out" || fail "not refused as damaged: $(head -c 600 "$work/out")"
  [ "$("$demo" digest "$QM_DEMO_PREFIX")" = "$before" ] || fail "the game was touched"
done

[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "the signed program verifies, installs, and refuses each damaged copy"
