#!/usr/bin/env bash
# Runs the whole test suite inside a private desktop session: Xvfb, a PulseAudio daemon with a
# null sink and a D-Bus session bus, with HOME and the XDG folders in a temporary folder.
# Everything started here is stopped on exit. Arguments after the build folder go to ctest, or,
# after `--run`, are a command to run in the session instead (scripts/realtime-soak.sh).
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

# Real-time scheduling as a desktop grants it: root keeps its own right (CAP_SYS_NICE), so the
# program's sound thread and WebKit's threads in each of its processes run at SCHED_RR, as they do
# for a user with RealtimeKit; a thread that overruns its budget is demoted, and the tests see the
# process live on. The system bus is a path where nothing listens (no RealtimeKit answers): a test
# that wants a broker starts its own on a private bus.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$WORK/no-system-bus

if [ "${1:-}" = --run ]; then
  shift
  dbus-run-session -- "$@"
  exit
fi
cd "$BUILD"
dbus-run-session -- ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
