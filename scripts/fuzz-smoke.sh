#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (ASan + UBSan) in build-fuzz and
# runs each for a short while, starting from the seeds in fuzz/corpus.
#   FUZZ_SECONDS=20 bash scripts/fuzz-smoke.sh          all harnesses
#   bash scripts/fuzz-smoke.sh fuzz_http_request        one harness
# Exits non-zero when a harness finds a crash; the reproducer is left in
# build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_HARNESS="${FUZZ_SECONDS:-20}"
BUILD="${FUZZ_BUILD:-build-fuzz}"

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRELO_BUILD_FUZZ=ON -DTAVRELO_BUILD_TESTS=OFF -DTAVRELO_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target fuzzers -j "$(nproc)"

if [ "$#" -gt 0 ]; then
  harnesses=("$@")
else
  harnesses=()
  for exe in "$BUILD"/fuzz/fuzz_*; do
    [ -x "$exe" ] && harnesses+=("$(basename "$exe")")
  done
fi

mkdir -p "$BUILD/artifacts"
status=0
for name in "${harnesses[@]}"; do
  corpus="$BUILD/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  echo "== $name: ${SECONDS_PER_HARNESS}s"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$BUILD/fuzz/$name" -max_total_time="$SECONDS_PER_HARNESS" -timeout=10 -rss_limit_mb=2048 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$name-" \
       "$corpus" "${seeds[@]}" > "$BUILD/artifacts/$name.log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/artifacts/$name.log" | grep -o '[0-9]*$' || true)
    echo "   clean, ${runs:-?} runs"
  else
    echo "   FAILED: see $BUILD/artifacts/$name.log"
    tail -30 "$BUILD/artifacts/$name.log"
    status=1
  fi
done
exit $status
