#!/usr/bin/env bash
# Runs a command with a private D-Bus daemon of its own, which serves as both
# the session and the system bus, and stops it again afterwards.
set -u
command -v dbus-run-session >/dev/null 2>&1 || { echo "with-dbus.sh: dbus-run-session is not installed" >&2; exit 2; }
# As root without the right to raise limits (a container), the daemon says at
# each start that it could not raise its open-file limit, which a private bus
# for a few clients never needs; that one line is left out, so that a build
# that lists these tests prints nothing. All else goes through, before this
# script ends.
{
  dbus-run-session -- sh -c 'DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" exec "$@"' with-dbus "$@" 2>&1 1>&3 3>&- |
    grep --line-buffered -v -F 'Failed to set fd limit to' >&2
} 3>&1
exit "${PIPESTATUS[0]}"
