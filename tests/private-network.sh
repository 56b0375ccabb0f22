#!/usr/bin/env bash
# Runs one command in a network namespace of its own, with only loopback up.
# Tests that bind a fixed port (the displays' discovery port) run through it
# side by side instead of one after another; tests/CMakeLists.txt uses it
# where the runner may make namespaces.
#
#   tests/private-network.sh <command> [args...]
set -eu
if [ $# -eq 0 ]; then
  echo "usage: $0 <command> [args...]" >&2
  exit 2
fi
exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' private-network "$@"
