#!/usr/bin/env bash
# Sets up the machine, builds the program and starts it against the stand-in service.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash tools/setup/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [[ ! -x build/src/app/quillmark ]]; then
  echo "The program itself is not built yet; the libraries and tests are (see README)." >&2
  exit 0
fi
exec build/src/app/quillmark "$@"
