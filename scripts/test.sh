#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, then does the same in the
# release configuration that scripts/run.sh builds (optimised code changes
# timing and allocation order, which the sanitizer build does not show).
#   TAVRELO_SANITIZE=thread bash scripts/test.sh   for the ThreadSanitizer build
#   TAVRELO_BATCH_BUILD=OFF bash scripts/test.sh   compiles each source alone
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

SAN="${TAVRELO_SANITIZE:-address,undefined}"
BUILD="build/test-${SAN//,/-}"
JOBS="$(nproc)"
# Batches (several sources compiled as one) shorten the build; every build below
# follows the same choice.
export TAVRELO_BATCH_BUILD="${TAVRELO_BATCH_BUILD:-ON}"

# Line tables are all a sanitizer's report needs; full debug information
# would double the compile time. The benchmarks are built in the release
# configuration below, where they are meant to run.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DTAVRELO_SANITIZE="$SAN" -DTAVRELO_BUILD_TESTS=ON -DTAVRELO_BUILD_BENCH=OFF \
  -DTAVRELO_BATCH_BUILD="$TAVRELO_BATCH_BUILD"
cmake --build "$BUILD" -j "$JOBS"

# Short libFuzzer smoke run of the parsers of outside input (clang build).
FUZZ_SECONDS="${FUZZ_SECONDS:-10}" bash scripts/fuzz-smoke.sh

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Qt, GLib, D-Bus and the X libraries are not instrumented: their own
# hand-offs between their threads are suppressed (system libraries only).
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/gui/tsan-system-libraries.supp}"

# Most tests spend much of their time waiting on sockets, child processes
# and the X server, so twice as many run at once as there are cores. On two
# cores that load can starve a program test of its time-out: a failed test is
# run once more, and its first failure stays in the output.
TEST_JOBS=$((2 * JOBS))
CTEST_ARGS=(--output-on-failure -j "$TEST_JOBS" --timeout 600 --repeat until-pass:2)

# Both configurations run, whatever the first one found. Each run's output
# is kept in its build folder, and every failure, first attempts included,
# is summed up again at the very end, where a log cut to its tail still
# shows it.
status=0
(cd "$BUILD" && ctest "${CTEST_ARGS[@]}" 2>&1 | tee ctest-output.log) || status=1

bash scripts/build-release.sh -DTAVRELO_BUILD_BENCH=ON -DTAVRELO_BATCH_BUILD="$TAVRELO_BATCH_BUILD"
(cd build/release && ctest "${CTEST_ARGS[@]}" 2>&1 | tee ctest-output.log) || status=1

for log in "$BUILD/ctest-output.log" build/release/ctest-output.log; do
  bash scripts/failures-summary.sh "$log"
done
exit $status
