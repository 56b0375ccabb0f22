#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRELO_BUILD_TESTS=ON -DTAVRELO_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)"

CLIENT="$BUILD/Clients/PcClient/VantorraClient"
if [ -x "$CLIENT" ]; then
  exec "$CLIENT" "$@"
fi
echo "Built everything in $BUILD."
