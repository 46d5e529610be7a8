#!/usr/bin/env bash
# What the patch maker's build script says about itself: its help asked for
# goes to standard output and succeeds; a mistake goes to standard error
# with the usage error's code.
set -u
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/build-patch.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
for help in --help -h; do
  "$script" "$help" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq 0 ] || fail "$help: exit code $rc"
  grep -q -- '--notes FILE' "$work/out" || fail "$help: no help on standard output: $(cat "$work/out")"
  [ ! -s "$work/err" ] || fail "$help: standard error: $(cat "$work/err")"
done
"$script" --bogus >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 2 ] || fail "--bogus: exit code $rc"
grep -q 'unknown argument: --bogus' "$work/err" || fail "--bogus: no reason: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "--bogus: standard output: $(cat "$work/out")"
# Signing takes the certificate and its key together, and says so before
# anything is built.
"$script" --out "$work/out-dir" --sign-cert "$work/cert.pem" >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 2 ] || fail "--sign-cert alone: exit code $rc"
grep -q -- '--sign-cert and --sign-key go together' "$work/err" || fail "--sign-cert alone: no reason: $(cat "$work/err")"
[ ! -e "$work/out-dir" ] || fail "--sign-cert alone: the output directory was made"
[ "$failures" -eq 0 ] || exit 1
echo ok
