#!/usr/bin/env bash
# Makes the system the released linux program is built against: Debian 11
# (bullseye, glibc 2.31, as Ubuntu 20.04), with the headers and libraries the
# program is built with. A program linked against an older C library runs on
# every newer one, never the other way round; so the one program players
# get is built against the oldest system they still use, with the host's
# clang and its own GCC 10 runtime (scripts/build-patch.sh does so).
#
#   scripts/linux-sysroot.sh DIR      (as root: debootstrap)
#
# The system is DIR/root; the packages are fetched once into a tarball in
# DIR. A root made with the same packages is kept as it is. DIR/build.cmake
# is the initial cache of a build against it: cmake -C DIR/build.cmake ...
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/debian-root.sh"
suite=bullseye
# The C library and GCC 10's C++ library and runtime (crtbegin.o, libgcc.a,
# libstdc++.a: clang takes the GCC installation it finds in the system
# root), and what the program links: FLTK and the X libraries it draws with,
# libcrypto's static archive, yaml-cpp and nlohmann-json. The command line's
# parser is header-only and comes from the host.
packages=libc6-dev,libstdc++-10-dev,libgcc-10-dev,libfltk1.3-dev,libssl-dev,libxft-dev,libxinerama-dev
packages=$packages,libxcursor-dev,libxfixes-dev,libxrender-dev,libxext-dev,libfontconfig-dev
packages=$packages,libyaml-cpp-dev,nlohmann-json3-dev
dir=${1:?usage: scripts/linux-sysroot.sh DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
stamp=$dir/root/.qm-sysroot
# A build directory configured otherwise before keeps its own compiler: it
# must be configured afresh (scripts/build-patch.sh does).
cat >"$dir/build.cmake" <<EOF
set(CMAKE_SYSROOT "$dir/root" CACHE PATH "The system the program is built against")
set(CMAKE_C_COMPILER clang CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++ CACHE STRING "")
EOF
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$suite $packages" ]; then
  exit 0
fi
qm_debian_root "$suite" "$dir/root" "$dir/$suite-build.tgz" "$packages"
# The linker reads the system root from outside it, where a link to an
# absolute path would lead into the host's own files: the libraries' links
# are made relative (each is resolved inside the root).
(
  cd "$dir/root"
  find usr -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
    up=$(dirname "$link" | sed 's|[^/][^/]*|..|g')
    ln -sfn "$up$(readlink "$link")" "$link"
  done
)
echo "$suite $packages" >"$stamp"
