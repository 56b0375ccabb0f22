#!/usr/bin/env bash
# Runs one command inside a private X server with a window manager and a
# system-tray host, then tears all three down again.
#
#   tests/gui/with-x.sh [--screen WxHxD] [--no-tray] <command> [args...]
#
# Each run takes a display number no other X server on the machine holds,
# so any number of these can run side by side (ctest -j), in network
# namespaces of their own too. The command's exit status is passed through.
# The command sees DISPLAY, QT_QPA_PLATFORM=xcb, QT_QUICK_BACKEND=software,
# QT_XCB_GL_INTEGRATION=none, TAVRELO_X_DISPLAY (the display number) and
# TAVRELO_X_SERVER_PID (the X server's process, whose CPU time benchmarks
# count with the client's).
set -u

screen="${TAVRELO_X_SCREEN:-1920x1080x24}"
tray=1
while [ $# -gt 0 ]; do
  case "$1" in
    --screen) screen="$2"; shift 2 ;;
    --no-tray) tray=0; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--screen WxHxD] [--no-tray] <command> [args...]" >&2
  exit 2
fi

for tool in Xvfb openbox xprop xdotool wmctrl perl; do
  command -v "$tool" >/dev/null 2>&1 || { echo "with-x.sh: $tool is not installed" >&2; exit 2; }
done
if [ "$tray" = 1 ] && ! command -v trayer >/dev/null 2>&1; then
  echo "with-x.sh: trayer is not installed" >&2; exit 2
fi

workdir="$(mktemp -d "${TMPDIR:-/tmp}/with-x.XXXXXX")"
pids=()

command_pid=""

cleanup() {
  local i
  if [ -n "$command_pid" ]; then
    kill "$command_pid" 2>/dev/null
    wait "$command_pid" 2>/dev/null
  fi
  # Newest first: tray and window manager before the server they talk to.
  for (( i=${#pids[@]}-1; i>=0; i-- )); do
    kill "${pids[$i]}" 2>/dev/null
  done
  for (( i=${#pids[@]}-1; i>=0; i-- )); do
    wait "${pids[$i]}" 2>/dev/null
  done
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to ~10 s for a shell condition.
wait_for() {
  local i
  for i in $(seq 100); do
    if eval "$1" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The display number is chosen here, not by Xvfb's own search (-displayfd):
# in a network namespace (tests/private-network.sh) that search sees only
# the namespace's sockets and hands every run display 0, and the servers then
# share the keymap file they compile, named after the display, and overwrite
# or delete it under each other. A server started on a given number takes
# its lock file in /tmp, which all namespaces see, and refuses a number that
# another one holds; the next number is tried then.
# -noreset: the server keeps its state (e.g. RandR monitors set by a test)
# when its last client disconnects.
# Until the lock names our server, a client may reach the one that holds the
# number.
# The server, the window manager and the tray host each lead a process group
# of their own, out of the test runner's: a test stops the server or the
# tray host, and when the shell that started the runner ends, the kernel
# sends a group with a stopped member SIGHUP and SIGCONT, on which the server
# resets and drops every client. A group whose parent (this script) lives in
# another group of the same session is never orphaned. They stay in this
# session: a session of their own (setsid) is a scheduling group of its own,
# and on cores the tests keep busy the kernel left such a server runnable
# and unscheduled for seconds while the program waited for it. perl execs
# in place, so $! stays the server's own pid.
own_group=(perl -e 'setpgrp(0, 0) or die "setpgrp: $!"; exec { $ARGV[0] } @ARGV or die "exec $ARGV[0]: $!"')
lock_holder() {
  local holder=""
  read -r holder <"/tmp/.X$1-lock" 2>/dev/null
  echo "$holder"
}
display_number=$(( 100 + $$ % 900 ))
server_pid=""
for attempt in $(seq 50); do
  "${own_group[@]}" Xvfb ":$display_number" -screen 0 "$screen" -nolisten tcp -noreset >"$workdir/xvfb.log" 2>&1 &
  server_pid=$!
  if wait_for "! kill -0 $server_pid || { [ \"\$(lock_holder $display_number)\" = $server_pid ] &&
      xprop -display ':$display_number' -root; }"; then
    if kill -0 "$server_pid" 2>/dev/null; then
      break
    fi
    wait "$server_pid" 2>/dev/null
    if grep -q "already active for display" "$workdir/xvfb.log"; then
      server_pid=""
      display_number=$(( display_number + 1 ))
      continue
    fi
  fi
  kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null
  echo "with-x.sh: Xvfb did not start" >&2; cat "$workdir/xvfb.log" >&2; exit 2
done
if [ -z "$server_pid" ]; then
  echo "with-x.sh: no free display number for Xvfb" >&2; cat "$workdir/xvfb.log" >&2; exit 2
fi
pids+=("$server_pid")
export DISPLAY=":$display_number"
export TAVRELO_X_DISPLAY="$display_number"
export TAVRELO_X_SERVER_PID="${pids[0]}"
export QT_QPA_PLATFORM=xcb
export QT_QUICK_BACKEND=software
# Nothing here draws with GL; probing GLX loads Mesa's software driver, whose
# LLVM start-up allocation LeakSanitizer reports once the driver is unloaded.
export QT_XCB_GL_INTEGRATION=none
export XDG_RUNTIME_DIR="$workdir"
# No user's own openbox configuration or menus.
export XDG_CONFIG_HOME="$workdir/config"

"${own_group[@]}" openbox >"$workdir/openbox.log" 2>&1 &
pids+=($!)
if ! wait_for "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"; then
  echo "with-x.sh: openbox did not start" >&2; cat "$workdir/openbox.log" >&2; exit 2
fi

if [ "$tray" = 1 ]; then
  "${own_group[@]}" trayer --edge bottom --align right --widthtype request --heighttype pixel --height 24 \
    >"$workdir/trayer.log" 2>&1 &
  pids+=($!)
  if ! wait_for "xdotool search --class trayer"; then
    echo "with-x.sh: trayer did not start" >&2; cat "$workdir/trayer.log" >&2; exit 2
  fi
fi

# In the background so that a TERM from a test runner's time-out reaches
# the trap (and through it the command and the servers) at once.
"$@" <&0 &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
exit $status
