#!/usr/bin/env bash
# Builds the release configuration in build/release: the one that
# scripts/run.sh starts the client from and CI tests as well. Further
# arguments go to cmake (scripts/test.sh adds the benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build/release
# Line tables only: stack traces keep their files and lines, and the build
# takes a third less time than with full debug information.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DTAVRELO_BUILD_TESTS=ON -DTAVRELO_BUILD_BENCH=OFF "$@"
cmake --build "$BUILD" -j "$(nproc)"
