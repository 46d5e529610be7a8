#!/usr/bin/env bash
# Installs the Debian packages a task needs. As root it runs apt-get; otherwise
# it prints the command to run and fails.
#
#   scripts/deps.sh build   the linux program alone (what run-sample.sh builds)
#   scripts/deps.sh [all]   everything test.sh builds and runs: both targets,
#                           the test suites, Wine, sanitizers and fuzzers
#   scripts/deps.sh bare    what makes the fresh system test.sh runs in as root
set -eu
set_name=${1:-all}

# The linux program: compiler and build tools, the resource compiler its
# resources go through, the command line's parser (header-only), the
# system's crypto library (SHA-256 of the payload and the game), and FLTK
# with what its static link draws with.
build_packages=(
  cmake ninja-build g++ binutils-mingw-w64-i686 libcli11-dev libssl-dev
  libfltk1.3-dev libxft-dev libxinerama-dev libxcursor-dev libxfixes-dev
  libxrender-dev libxext-dev libfontconfig-dev
  libyaml-cpp-dev nlohmann-json3-dev
)
# The rest of the test run.
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686-posix
  wine wine32:i386 wine64
  xvfb xauth xdotool imagemagick tmux debootstrap osslsigncode
  mscompress libmspack-dev
  openssl python3 x11-utils
)
case $set_name in
  build) packages=("${build_packages[@]}") ;;
  all) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  bare) packages=(debootstrap) ;;
  *) echo "usage: scripts/deps.sh [build|all|bare]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
needs_i386=0
for p in "${missing[@]}"; do case $p in *:i386) needs_i386=1;; esac; done
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  [ $needs_i386 -eq 1 ] && echo "  dpkg --add-architecture i386 && apt-get update" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
[ $needs_i386 -eq 1 ] && dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}" || apt-get install -y -q "${missing[@]}"
