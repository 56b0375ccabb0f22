#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it; arguments are
# handed to the client (e.g. -allowmultiple, -lang:de_DE).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

bash scripts/build-release.sh

exec build/release/Clients/PcClient/VantorraClient "$@"
