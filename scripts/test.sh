#!/usr/bin/env bash
# Builds everything and runs every test: the end-to-end tests on the release build, the unit tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for a short time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${VQR_FUZZ_SECONDS:-10}

# Each step says how long the one before it took, so a slow CI run shows where its time went.
step_start=$SECONDS
step() {
  if [ -n "${step_name:-}" ]; then
    echo "   (${step_name}: $((SECONDS - step_start)) s)"
  fi
  step_name=$1
  step_start=$SECONDS
  echo "== $1"
}

# The test builds carry no full debug information: it costs a third of the compile time and no
# test reads it (the sanitizer and fuzz builds keep line tables for their stack traces). The unit
# tests are built and run once, under the sanitizers; the release build has the programs, the
# packages and the end-to-end tests.
step "build (release, warnings as errors)"
cmake -S . -B build -G Ninja -DVQR_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DVQR_UNIT_TESTS=OFF \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
cmake --build build -j "$jobs"

# The sanitizer and fuzz builds run beside the tests and the packages, at the lowest priority:
# the tests mostly wait on their programs, so the compiler gets the idle cores without slowing
# them down.
side_builds() {
  cmake -S . -B build-asan -G Ninja -DVQR_WERROR=ON -DVQR_SANITIZE=ON -DVQR_TESTS_ONLY=ON \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" >/dev/null
  cmake --build build-asan -j "$jobs"
  if [ -f fuzz/CMakeLists.txt ]; then
    cmake -S . -B build-fuzz -G Ninja -DVQR_FUZZ=ON -DVQR_TESTS=OFF -DVQR_BENCH=OFF \
      -DVQR_TESTS_ONLY=ON -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" >/dev/null
    cmake --build build-fuzz -j "$jobs"
  fi
}
side_log=$(mktemp)
trap 'rm -f "$side_log"' EXIT
(renice -n 19 -p "$BASHPID" >/dev/null; side_builds) >"$side_log" 2>&1 &
side_pid=$!

status=0
# A test that fails is run once more and counts as failed only when it fails again; the output
# keeps the first failure, so a flaky test still shows.
step "tests (the sanitizer and fuzz builds run beside them)"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600 --repeat until-pass:2 || status=1
# The Debian packages of the release build: lintian, installed, run from /usr/bin, purged.
step "packages"
if [ "$(id -u)" -eq 0 ]; then
  bash scripts/check-packages.sh build || status=1
else
  echo "skipped: installing the packages needs root"
fi
step "sanitizer and fuzz builds (what is left of them)"
if ! wait "$side_pid"; then
  tail -60 "$side_log"
  echo "the sanitizer or fuzz build failed"
  exit 1
fi
step "unit tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -L unit -j "$jobs" --output-on-failure --timeout 600 \
  --repeat until-pass:2 || status=1

if [ -f fuzz/CMakeLists.txt ]; then
  step "fuzz targets (${fuzz_seconds} s each)"
  for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=$(mktemp -d)
    seeds="fuzz/corpus/${name#fuzz_}"
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
    echo "-- $name"
    if ! "$target" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" >"$corpus/log" 2>&1; then
      tail -40 "$corpus/log"
      echo "fuzz target $name found a failure"
      status=1
    fi
    rm -rf "$corpus"
  done
fi
step "done"
exit $status
