#!/usr/bin/env bash
# qm-res-embed refuses what would leave a resource unreachable or the object
# half made, and then leaves no output behind.
#   res_embed_test.sh QM_RES_EMBED WORK_DIR
set -u
embed=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
: >empty.res
printf 'payload' >payload.bin
failures=0

check() {  # expected status (ok|fails), description, arguments...
  local expected=$1 what=$2 status=ok
  shift 2
  rm -f out.cpp out.o out.cpp.tmp out.o.tmp
  "$embed" "$@" 2>err.txt || status=fails
  if [ "$status" != "$expected" ]; then
    echo "FAIL: $what: expected $expected, got $status: $(cat err.txt)"
    failures=$((failures + 1))
  elif [ "$status" = fails ] && ls out.* >/dev/null 2>&1; then
    echo "FAIL: $what: output left behind: $(ls out.*)"
    failures=$((failures + 1))
  elif [ "$status" = fails ] && ! [ -s err.txt ]; then
    echo "FAIL: $what: no message"
    failures=$((failures + 1))
  fi
}

check ok "a file as a resource (elf)" elf empty.res out.cpp out.o DATA.BIN=payload.bin
check ok "a file as a resource (coff)" coff empty.res out.o DATA.BIN=payload.bin
check ok "no resources at all" elf empty.res out.cpp out.o
check fails "the same name twice, whatever its case" elf empty.res out.cpp out.o DATA.BIN=payload.bin data.bin=payload.bin
check fails "the same name twice (coff)" coff empty.res out.o A=payload.bin A=payload.bin
check fails "an empty name" elf empty.res out.cpp out.o =payload.bin
check fails "a name the lookup cannot ask for" coff empty.res out.o "$(printf 'CAF\xc9')=payload.bin"
check fails "a missing file" elf empty.res out.cpp out.o DATA.BIN=missing.bin
check fails "a directory" coff empty.res out.o DATA.BIN=.
check fails "no NAME=FILE" elf empty.res out.cpp out.o payload.bin
check fails "a missing .res" elf missing.res out.cpp out.o
printf '\x20\x00\x00\x00\x20\x00\x00\x00' >short.res
check fails "a .res entry running past its end" elf short.res out.cpp out.o

[ $failures -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
