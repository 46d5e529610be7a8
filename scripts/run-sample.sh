#!/usr/bin/env bash
# Runs the installer on its built-in sample patch against a demo game
# installation. The installer itself is not built yet; until it is, this builds
# what exists and runs its test suites.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/main
echo "The installer program is not built yet; running the suites that exist:"
ctest --test-dir build/main -R '^linux\.' --output-on-failure
