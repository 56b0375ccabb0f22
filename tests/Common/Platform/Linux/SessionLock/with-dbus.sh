#!/usr/bin/env bash
# Runs a command with a private D-Bus daemon of its own, which serves as both
# the session and the system bus, and stops it again afterwards.
set -u
command -v dbus-run-session >/dev/null 2>&1 || { echo "with-dbus.sh: dbus-run-session is not installed" >&2; exit 2; }
exec dbus-run-session -- sh -c 'DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" exec "$@"' with-dbus "$@"
