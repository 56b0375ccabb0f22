#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

bash scripts/build-release.sh
BUILD=build/release

CLIENT="$BUILD/Clients/PcClient/VantorraClient"
if [ -x "$CLIENT" ]; then
  exec "$CLIENT" "$@"
fi
echo "Built everything in $BUILD."
