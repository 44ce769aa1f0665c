#!/usr/bin/env bash
# Sets up the machine, checks the formatting, and runs every test in two builds:
#   build-san  Clang with AddressSanitizer and UndefinedBehaviorSanitizer: the unit tests, the
#              format interop test, and the libFuzzer targets, run side by side;
#   build      GCC, RelWithDebInfo: the program and the GTK backend with their tests on the real
#              backend under a private display and session bus, the end-to-end tests, the page
#              tests, and the benchmarks (built only).
# QM_FUZZ_SECONDS (default 30) is the fuzzing time of each target. Targets run nproc at a time,
# so fuzzing takes about ceil(targets / nproc) times that.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash tools/setup/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${QM_FUZZ_SECONDS:-30}

# Each step's wall time, printed at the end so that slow steps show in every log.
times=()
step_name=""
step_start=$SECONDS
step() {
  [[ -z "$step_name" ]] || times+=("$(printf '%5d s  %s' $((SECONDS - step_start)) "$step_name")")
  step_name=$1
  step_start=$SECONDS
  [[ -z "$step_name" ]] || echo "== $step_name"
}

# A python3 reached through a version manager's shim (pyenv) takes most of a second to start, and
# the tests start Python often: put the interpreter itself first on PATH.
python=$(python3 -c 'import sys; print(sys.executable)')
if [[ "$(command -v python3)" != "$python" ]]; then
  bin=$(mktemp -d)
  trap 'rm -rf "$bin"' EXIT
  ln -s "$python" "$bin/python3"
  export PATH="$bin:$PATH"
fi

# The tests that failed a try and passed the next. The retry is a safety net for a loaded
# machine: a test on this list is a fault of the test or the program, and the list stays empty.
retried=()
run_tests() {  # build folder, log file, ctest options...
  local dir=$1 log=$2 status=0
  shift 2
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log" || status=$?
  # A failed try shows as "Test #N: name ...***Failed" (or ***Timeout, ***Exception: ...).
  local failed_once
  failed_once=$(sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) \.*[ ]*\*\*\*.*$/\1/p' "$log" | sort -u)
  local failed_last
  failed_last=$(sed -nE 's/^\s+[0-9]+ - ([^ ]+) \(.*\)$/\1/p' "$log" | sort -u)
  local name
  for name in $failed_once; do
    grep -qxF -- "$name" <<<"$failed_last" || retried+=("$dir: $name")
  done
  print_retried
  return "$status"
}
print_retried() {
  if ((${#retried[@]})); then
    echo "tests that needed a retry (${#retried[@]}):"
    printf '  %s\n' "${retried[@]}"
  else
    echo "tests that needed a retry: none"
  fi
}

step "format"
sources() {
  local dirs=(src tests tools bench)
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- "${dirs[@]/%//*.cpp}" "${dirs[@]/%//*.h}"
  else
    find "${dirs[@]}" \( -name '*.cpp' -o -name '*.h' \) -print0
  fi
}
if ! sources | xargs -0 -r -n 32 -P "$jobs" clang-format --dry-run --Werror; then
  echo "formatting differs from .clang-format: run clang-format -i on the files named above" >&2
  exit 1
fi

# The page tests need only the app-page server of the GCC build and mostly wait on a browser:
# they run beside the rest of the builds.
step "build (gcc): the app-page server for the page tests"
# Line tables only: stack traces keep their files and lines, and the build takes a sixth less time.
# Both builds compile in batches and link with lld: about a third less processor time, which a
# machine with two cores needs.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_UNIT_TESTS=OFF -DQM_UNITY=ON -DQM_LLD=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  >/dev/null
cmake --build build -j "$jobs" --target qm_appserve
page_tests=""
if [[ -f package-lock.json ]]; then
  (npm ci --no-audit --no-fund >/dev/null && npm test) >build/page-tests.log 2>&1 &
  page_tests=$!
fi

step "build with sanitizers (clang): unit tests and fuzz targets"
CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON \
  -DQM_FUZZ=ON -DQM_GTK=OFF -DQM_BENCH=OFF -DQM_PCH=ON -DQM_UNITY=ON -DQM_LLD=ON >/dev/null
cmake --build build-san -j "$jobs"

step "unit tests with sanitizers"
# Their servers and children are their own and their time limits generous. A failed test runs
# once more as a safety net until a loaded run has shown the list below empty; one that fails
# again fails the run.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_tests build-san build-san/unit-tests.log --repeat until-pass:2

step "fuzz targets (${fuzz_seconds}s each, $jobs at a time)"
fuzz_one() {
  local name=$1 out=build-san/fuzz/$1
  local seeds=()
  [[ -d "tests/fuzz/seeds/$name" ]] && seeds=("tests/fuzz/seeds/$name")
  mkdir -p "$out/corpus" "$out/crashes"
  if build-san/tests/fuzz/"$name" -max_total_time="$fuzz_seconds" -print_final_stats=0 \
    -artifact_prefix="$out/crashes/" "$out/corpus" "${seeds[@]}" >"$out/log" 2>&1; then
    echo 0 >"$out/rc"
  else
    echo $? >"$out/rc"
  fi
}
targets=()
for f in build-san/tests/fuzz/fuzz_*; do
  [[ -f "$f" && -x "$f" ]] && targets+=("$(basename "$f")")
done
for name in "${targets[@]}"; do rm -f "build-san/fuzz/$name/rc"; done
export -f fuzz_one
export fuzz_seconds
printf '%s\n' "${targets[@]}" | xargs -r -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {}
failed=()
for name in "${targets[@]}"; do
  echo "-- $name"
  rc=$(cat "build-san/fuzz/$name/rc" 2>/dev/null || echo "no result")
  if [[ "$rc" == 0 ]]; then
    grep -E '^#[0-9]+' "build-san/fuzz/$name/log" | tail -n 1
  else
    tail -n 60 "build-san/fuzz/$name/log"
    failed+=("$name ($rc)")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz targets failed: ${failed[*]}; inputs in build-san/fuzz/*/crashes/" >&2
  exit 1
fi

step "build (gcc): program, GTK backend and its tests, benchmarks"
cmake --build build -j "$jobs"

step "tests on the real backend and end-to-end"
# These drive the real engine and desktop. As a safety net a failed program runs once more, and
# one that fails again fails the run; the ones that needed it are listed at the end.
run_tests build build/desktop-tests.log --repeat until-pass:2

if [[ -n "$page_tests" ]]; then
  step "page tests (started after the format check; waiting for the rest)"
  if ! wait "$page_tests"; then
    cat build/page-tests.log
    echo "page tests failed" >&2
    exit 1
  fi
  grep -E '^# (tests|pass|fail)' build/page-tests.log
fi
step ""
printf '%s\n' "${times[@]}"
print_retried
echo "all tests passed"
