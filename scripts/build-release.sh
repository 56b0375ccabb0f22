#!/usr/bin/env bash
# Builds the release configuration in build/release: the one that
# scripts/run.sh starts the client from and CI tests as well.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRELO_BUILD_TESTS=ON -DTAVRELO_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)"
