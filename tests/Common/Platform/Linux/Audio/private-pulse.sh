#!/bin/sh
# Starts or stops a private PulseAudio daemon with one null sink, so audio
# tests never touch the machine's own sound server or each other.
#   private-pulse.sh start DIR [SINK]   -> socket DIR/native, log DIR/log
#   private-pulse.sh stop DIR
set -u
cmd=$1
dir=$2
sink=${3:-tavrelo_test_sink}

# Everything the daemon and its clients look up stays inside DIR.
export HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir/config" \
       PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
       PULSE_SERVER="unix:$dir/native"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY

case "$cmd" in
start)
    mkdir -p "$dir/runtime" "$dir/state" "$dir/config"
    # -n: no default script. Running as root only prints a warning. A daemon
    # left behind by a crashed test goes away once it has been idle 30 s.
    pulseaudio --daemonize=yes --exit-idle-time=30 -n --use-pid-file=yes \
        --disable-shm=yes --log-target="file:$dir/log" \
        --load="module-null-sink sink_name=$sink rate=48000 channels=2" \
        --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" || exit 1
    i=0
    while [ $i -lt 100 ]; do
        if pactl info >/dev/null 2>&1; then
            exit 0
        fi
        sleep 0.1
        i=$((i + 1))
    done
    echo "private PulseAudio did not come up" >&2
    exit 1
    ;;
stop)
    if [ -f "$dir/runtime/pid" ]; then
        pid=$(cat "$dir/runtime/pid")
        kill "$pid" 2>/dev/null
        i=0
        while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do
            sleep 0.1
            i=$((i + 1))
        done
    fi
    exit 0
    ;;
esac
exit 2
