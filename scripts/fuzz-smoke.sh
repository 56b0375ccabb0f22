#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (ASan + UBSan) in build-fuzz and
# runs each for a short while, starting from the seeds in fuzz/corpus, as
# many at once as there are cores (FUZZ_JOBS changes that).
#   FUZZ_SECONDS=20 bash scripts/fuzz-smoke.sh          all harnesses
#   bash scripts/fuzz-smoke.sh fuzz_http_request        one harness
# Exits non-zero when a harness finds a crash; the reproducer is left in
# build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_HARNESS="${FUZZ_SECONDS:-20}"
BUILD="${FUZZ_BUILD:-build-fuzz}"

CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DTAVRELO_BUILD_FUZZ=ON -DTAVRELO_BUILD_TESTS=OFF -DTAVRELO_BUILD_BENCH=OFF \
  -DTAVRELO_BATCH_BUILD="${TAVRELO_BATCH_BUILD:-ON}" >/dev/null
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

# One harness; its verdict goes to <name>.result, printed in order below.
run_one() {
  local name="$1" corpus="$BUILD/corpus/$1" seeds=() runs
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$BUILD/fuzz/$name" -max_total_time="$SECONDS_PER_HARNESS" -timeout=10 -rss_limit_mb=2048 \
       -max_len=65536 -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$name-" \
       "$corpus" "${seeds[@]}" > "$BUILD/artifacts/$name.log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/artifacts/$name.log" | grep -o '[0-9]*$' || true)
    echo "   clean, ${runs:-?} runs" > "$BUILD/artifacts/$name.result"
  else
    echo "   FAILED: see $BUILD/artifacts/$name.log" > "$BUILD/artifacts/$name.result"
  fi
}

# Each harness is one process on one core: as many run at once as there are
# cores, each for its own full time.
JOBS="${FUZZ_JOBS:-$(nproc)}"
for name in "${harnesses[@]}"; do
  rm -f "$BUILD/artifacts/$name.result"
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do
    wait -n || true
  done
  run_one "$name" &
done
wait

status=0
for name in "${harnesses[@]}"; do
  echo "== $name: ${SECONDS_PER_HARNESS}s"
  cat "$BUILD/artifacts/$name.result" 2>/dev/null || echo "   FAILED: no verdict"
  if ! grep -q '^   clean' "$BUILD/artifacts/$name.result" 2>/dev/null; then
    tail -30 "$BUILD/artifacts/$name.log"
    status=1
  fi
done
exit $status
