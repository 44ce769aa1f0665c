#!/usr/bin/env bash
# Builds what the program needs, and nothing else: the quillmark target in build/ (tests and
# benchmarks are left to tools/test.sh). The package check runs again only when the package
# list or its installer changed, and CMake configures only a build folder it has not set up;
# later builds re-run CMake themselves when a CMakeLists.txt changes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
stamp=build/.packages-checked
wanted=$(cat tools/setup/install-deps.sh tools/setup/debian-packages.txt | sha256sum)
if [[ ! -f $stamp || $(<"$stamp") != "$wanted" ]]; then
  bash tools/setup/install-deps.sh
  mkdir -p build
  printf '%s\n' "$wanted" >"$stamp"
fi
if [[ ! -f build/build.ninja ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$(nproc)" --target quillmark
