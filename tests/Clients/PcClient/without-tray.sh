#!/usr/bin/env bash
# Starts the client in an X server without a tray host, answers the message
# box it shows with Return, or with the signal given, and prints its title,
# the client's output and the client's exit code.
#   without-tray.sh <client> [signal]
set -u
"$1" -allowmultiple 2>&1 &
client=$!
box=""
for _ in $(seq 200); do
  box="$(xdotool search --name '^Systray$' 2>/dev/null | head -n1)"
  [ -n "$box" ] && break
  sleep 0.1
done
if [ -n "$box" ]; then
  echo "title=$(xdotool getwindowname "$box")"
  if [ $# -gt 1 ]; then
    kill -"$2" "$client"
  else
    xdotool windowactivate --sync "$box" key Return
  fi
else
  kill "$client"
fi
wait "$client"
echo "exit=$?"
