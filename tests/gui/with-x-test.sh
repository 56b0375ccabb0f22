#!/usr/bin/env bash
# Two X harnesses at once, each in a network namespace of its own as ctest
# runs the GUI tests on the fixed discovery port: their servers get different
# display numbers, so they share no file named after the display (the keymap
# the server compiles, its socket, its lock).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
dir="$(mktemp -d "${TMPDIR:-/tmp}/with-x-test.XXXXXX")"
trap 'rm -rf "$dir"' EXIT

# Each writes its display number and holds its server until both have one.
hold='echo "$TAVRELO_X_DISPLAY" >"$1/display.$2"
for i in $(seq 300); do
  if [ -s "$1/display.1" ] && [ -s "$1/display.2" ]; then exit 0; fi
  sleep 0.1
done
exit 3'
pids=()
for n in 1 2; do
  "$here/../private-network.sh" "$here/with-x.sh" --no-tray sh -c "$hold" hold "$dir" "$n" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  if ! wait "$pid"; then
    echo "with-x-test.sh: a harness failed" >&2
    exit 1
  fi
done
first="$(cat "$dir/display.1")"
second="$(cat "$dir/display.2")"
if [ "$first" = "$second" ]; then
  echo "with-x-test.sh: both servers run on display :$first" >&2
  exit 1
fi
echo "displays :$first and :$second"
