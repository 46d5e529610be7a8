#!/usr/bin/env bash
# Runs every test: both targets built, the linux suites and the win32 suites
# under Wine (one CTest run), the linux suites again under ASan and UBSan,
# a short run of each fuzz target, and the released linux program on Debian
# 11 (tests/bullseye/run.sh, as root).
#
# As root, by default, all of that runs on a fresh Debian bookworm instead,
# after the README's first command (tests/bare/run.sh): what passes there
# needs nothing that scripts/deps.sh does not install. QM_BARE=0 runs the
# suites on this machine, as they run for a user who is not root.
set -u
cd "$(dirname "$0")/.."
root=$PWD
out=${QM_BUILD_ROOT:-$root/build}
if [ "${QM_BARE:-1}" = 1 ] && [ "$(id -u)" -eq 0 ]; then
  bash scripts/deps.sh bare || exit 1
  exec bash tests/bare/run.sh "$out/bare"
fi
bash scripts/deps.sh || exit 1
jobs=$(nproc)
passed=0; failed=0
summary=()

step() {  # name, command...
  local name=$1; shift
  echo "=== $name ($(date +%T))"
  if "$@"; then passed=$((passed+1)); summary+=("ok     $name"); else failed=$((failed+1)); summary+=("FAILED $name"); fi
}

# A test that ran out of time is run once more: on a loaded machine a Wine
# process can outlive its own test's end (seen once: a win32 test whose
# cases had all passed in 17 s still running at its 120 s limit). Its first
# try stays in the output; a test that fails, or times out twice, fails.
ctest_run() {  # build dir
  ctest --test-dir "$1" -j "$jobs" --output-on-failure --timeout 900 --repeat after-timeout:2
}

step "configure linux+win32" cmake -S . -B "$out/main" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_WITH_WIN32=ON -DQM_WERROR=ON
step "build linux+win32" cmake --build "$out/main" -j "$jobs"
step "tests linux+win32" ctest_run "$out/main"

step "configure asan" cmake -S . -B "$out/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON -DQM_WERROR=ON
step "build asan" cmake --build "$out/asan" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp
step "tests asan" ctest_run "$out/asan"

step "configure fuzz" env CC=clang CXX=clang++ cmake -S . -B "$out/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_FUZZ=ON -DQM_TESTS=OFF -DQM_WERROR=ON
step "build fuzz" cmake --build "$out/fuzz" -j "$jobs"
fuzz_smoke() {
  local rc=0 f
  for f in "$out"/fuzz/fuzz/*/fuzz_*; do
    [ -x "$f" ] || continue
    # A committed seed corpus, if any, lives in fuzz/<dir>/corpus.
    corpus="$root/fuzz/$(basename "$(dirname "$f")")/corpus"
    mkdir -p "$out/fuzz/work-$(basename "$f")"
    echo "--- $(basename "$f")"
    local log="$out/fuzz/$(basename "$f").log"
    if ! "$f" -max_total_time="${QM_FUZZ_SECONDS:-20}" -print_final_stats=0 \
        "$out/fuzz/work-$(basename "$f")" $( [ -d "$corpus" ] && echo "$corpus" ) >"$log" 2>&1; then
      rc=1
      tail -n 40 "$log"
    else
      tail -n 1 "$log"
    fi
  done
  return $rc
}
step "fuzz smoke" fuzz_smoke

# The released linux program on Debian 11 (tests/bullseye/run.sh: built as
# scripts/build-patch.sh builds it, then run in a fresh Debian 11; a few
# minutes and 2 GB of disk under build/bullseye the first time). It needs
# root for debootstrap and chroot; QM_BULLSEYE=0 leaves it out.
if [ "${QM_BULLSEYE:-1}" = 1 ] && [ "$(id -u)" -eq 0 ]; then
  step "Debian 11: the released linux program" bash tests/bullseye/run.sh "$out/bullseye"
else
  echo "=== Debian 11: left out (needs root; QM_BULLSEYE=${QM_BULLSEYE:-1})"
fi

echo
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
