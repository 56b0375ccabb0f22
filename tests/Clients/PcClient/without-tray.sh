#!/usr/bin/env bash
# Starts the client in an X server without a tray host, answers the message
# box it shows and prints its title and the client's exit code.
#   without-tray.sh <client>
set -u
"$1" -allowmultiple &
client=$!
box=""
for _ in $(seq 200); do
  box="$(xdotool search --name '^Systray$' 2>/dev/null | head -n1)"
  [ -n "$box" ] && break
  sleep 0.1
done
if [ -n "$box" ]; then
  echo "title=$(xdotool getwindowname "$box")"
  xdotool windowactivate --sync "$box" key Return
else
  kill "$client"
fi
wait "$client"
echo "exit=$?"
