#!/usr/bin/env bash
# Runs the whole test suite inside a private desktop session: Xvfb, a PulseAudio daemon with a
# null sink and a D-Bus session bus, with HOME and the XDG folders in a temporary folder.
# Everything started here is stopped on exit. Arguments after the build folder go to ctest.
set -uo pipefail

BUILD=${1:?build folder}
shift
WORK=$(mktemp -d /tmp/bw-test.XXXXXX)
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_CACHE_HOME=$WORK/home/.cache
export XDG_DATA_HOME=$WORK/home/.local/share XDG_RUNTIME_DIR=$WORK/run NO_AT_BRIDGE=1
export MESA_SHADER_CACHE_DIR=$WORK/mesa-cache BW_TEST_SHADER_CACHE=$WORK/shader-cache
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$BW_TEST_SHADER_CACHE"
chmod 700 "$XDG_RUNTIME_DIR"
unset BRINDLEWICK_DATA_DIR BRINDLEWICK_CACHE_DIR BRINDLEWICK_LANG

PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# A free display number, so a developer's own X server is left alone.
n=90
while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
export DISPLAY=:$n
Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 200); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; cat "$WORK/xvfb.log" >&2; exit 1; }

pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit --log-target=stderr \
  --load="module-null-sink sink_name=null norewinds=1" --load=module-native-protocol-unix \
  >"$WORK/pulse.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start" >&2; cat "$WORK/pulse.log" >&2; exit 1; }

# WebKit raises a few of its threads to real-time priority with a CPU budget of 200 ms, and the
# kernel kills the whole process when one overruns it, which a busy machine makes happen: the
# tests' processes get no real-time priority (no system bus, where RealtimeKit answers, and, under
# root, no CAP_SYS_NICE).
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$WORK/no-system-bus
PLAIN=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  PLAIN=(setpriv --bounding-set -sys_nice --)
fi

cd "$BUILD"
"${PLAIN[@]}" dbus-run-session -- ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
