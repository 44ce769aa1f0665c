#!/usr/bin/env bash
# tools/build-program.sh (what tools/run.sh builds with) in a copy of its files, with cmake and
# the package tools replaced by stand-ins that log their calls: it builds the program's target
# alone; a repeated run neither checks packages nor configures again, until the package list
# changes or the build files are gone.
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/tools/setup" "$work/bin"
cp "$src/tools/build-program.sh" "$work/tree/tools/"
cp "$src/tools/setup/install-deps.sh" "$src/tools/setup/debian-packages.txt" "$work/tree/tools/setup/"
export QM_STUB_LOG=$work/log
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >>"$QM_STUB_LOG"
if [[ $1 == -S ]]; then mkdir -p build && touch build/build.ninja; fi
STUB
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
echo "dpkg-query" >>"$QM_STUB_LOG"
printf 'install ok installed'
STUB
printf '#!/bin/sh\nexit 0\n' >"$work/bin/npm"
chmod +x "$work/bin/"*
export PATH=$work/bin:$PATH

fails=0
# One run; then what it called, in the words of the expectations.
run() {
  : >"$QM_STUB_LOG"
  bash "$work/tree/tools/build-program.sh" >/dev/null
  local calls=()
  grep -q '^dpkg-query' "$QM_STUB_LOG" && calls+=(packages)
  grep -q '^cmake -S' "$QM_STUB_LOG" && calls+=(configure)
  grep -q '^cmake --build' "$QM_STUB_LOG" && calls+=(build)
  echo "${calls[*]}"
}
expect() {
  local what=$1 want=$2 got
  got=$(run)
  if [[ $got != "$want" ]]; then
    echo "FAIL $what: called \"$got\", want \"$want\"" >&2
    fails=$((fails + 1))
  fi
}

expect "first run" "packages configure build"
if ! grep -qx 'cmake --build build -j [0-9]* --target quillmark' "$QM_STUB_LOG"; then
  echo "FAIL the build is not of the program alone: $(grep -- '--build' "$QM_STUB_LOG")" >&2
  fails=$((fails + 1))
fi
expect "repeated run" "build"
echo "# another package" >>"$work/tree/tools/setup/debian-packages.txt"
expect "changed package list" "packages build"
rm "$work/tree/build/build.ninja"
expect "build files gone" "configure build"
exit "$fails"
