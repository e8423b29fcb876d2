#!/usr/bin/env bash
# Runs the whole test suite inside a private desktop session: Xvfb, a PulseAudio daemon with a
# null sink and a D-Bus session bus, with HOME and the XDG folders in a temporary folder.
# Everything started here is stopped on exit. Arguments after the build folder go to ctest, or,
# after `--run`, are a command to run in the session instead (scripts/realtime-soak.sh).
#
#   scripts/test-session.sh [--as-user] BUILD [CTEST ARGS... | --run COMMAND...]
#
# --as-user (as root): the session runs as an ordinary user (BW_TEST_USER, `bwtest` by default,
# made when missing) without any right to real-time of its own, as a desktop user runs: its
# real-time comes from a real rtkit-daemon on a private system bus, which asks a real polkitd
# that grants the user what an active desktop session gets. The user may write in the build
# folder for the run (ctest's logs, the tests' pictures), through an ACL taken away at exit.
set -uo pipefail

AS_USER=0
if [ "${1:-}" = --as-user ]; then
  AS_USER=1
  shift
fi
BUILD=${1:?usage: scripts/test-session.sh [--as-user] BUILD [CTEST ARGS... | --run COMMAND...]}
shift
WORK=$(mktemp -d /tmp/bw-test.XXXXXX)

# Services in the order they started; the command the session runs, in a process group of its
# own, so that an interrupted run ends the tests it started too.
PIDS=()
COMMAND=
CLEANUP=()
cleanup() {
  [ -n "$COMMAND" ] && kill -- "-$COMMAND" 2>/dev/null && wait "$COMMAND" 2>/dev/null
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
  for step in "${CLEANUP[@]}"; do eval "$step"; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "test-session: $1" >&2
  shift
  for log in "$@"; do [ -f "$log" ] && cat "$log" >&2; done
  exit 1
}

# Runs the session's command in a process group of its own and exits with its status.
run_command() {
  setsid -w "$@" &
  COMMAND=$!
  wait "$COMMAND"
  local status=$?
  COMMAND=
  exit $status
}

# Waits (10 s at most) until the command succeeds.
wait_for() {
  for _ in $(seq 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  "$@" >/dev/null 2>&1
}

if [ $AS_USER = 1 ]; then
  [ "$(id -u)" = 0 ] || fail "--as-user sets up a user, a system bus, rtkit and polkit: run it as root"
  USER_NAME=${BW_TEST_USER:-bwtest}
  BUILD=$(cd "$BUILD" && pwd) || fail "no build folder $BUILD"
  for tool in useradd setpriv setfacl unshare dbus-daemon dbus-send /usr/libexec/rtkit-daemon \
    /usr/lib/polkit-1/polkitd; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/packages.txt lists its package)"
  done
  if ! id -u "$USER_NAME" >/dev/null 2>&1; then
    useradd --no-create-home --shell /bin/sh --comment "Brindlewick tests" "$USER_NAME" </dev/null ||
      fail "could not make the user $USER_NAME"
  fi
  [ "$(id -u "$USER_NAME")" != 0 ] || fail "$USER_NAME is root"
  as_user() { setpriv --reuid="$USER_NAME" --regid="$USER_NAME" --init-groups -- "$@"; }
  as_user test -r "$BUILD/CTestTestfile.cmake" -a -x "$BUILD" ||
    fail "$USER_NAME cannot read $BUILD: every folder above it must be open to others (o+rx)"

  # Write access for the run, and nothing of it after: the entries are taken away again, and
  # the files the tests made stay (root's next build may replace them). Sessions on the same
  # build folder at once each leave a mark; the last one to end takes the entries away.
  SESSIONS=$BUILD/.test-sessions-as-user
  CLEANUP+=("leave_build_folder")
  leave_build_folder() {
    (
      flock 9
      rm -f "$SESSIONS/$$"
      for mark in "$SESSIONS"/[0-9]*; do
        [ -e "$mark" ] && ! kill -0 "${mark##*/}" 2>/dev/null && rm -f "$mark"
      done
      if ! ls -A "$SESSIONS" | grep -qv '^acl$'; then
        # What the folder's files had, then the user's entries off the files made since.
        (cd / && setfacl --restore="$SESSIONS/acl")
        setfacl -R -n -x "u:$USER_NAME" -x "d:u:$USER_NAME" "$BUILD" 2>/dev/null
        rm -rf "$SESSIONS"
      fi
    ) 9>"$BUILD/.test-sessions-as-user.lock"
  }
  (
    flock 9
    if [ ! -d "$SESSIONS" ]; then
      getfacl -R -p "$BUILD" >"$WORK/acl" 2>/dev/null && mkdir "$SESSIONS" &&
        mv "$WORK/acl" "$SESSIONS/acl"
    fi
    touch "$SESSIONS/$$" && setfacl -R -m "u:$USER_NAME:rwX,d:u:$USER_NAME:rwX" "$BUILD"
  ) 9>"$BUILD/.test-sessions-as-user.lock" ||
    fail "could not let $USER_NAME write in $BUILD (does its file system take ACLs?)"

  # The system bus: the default policy of Debian's, with the two services' own rules.
  SYSTEM=$WORK/system
  mkdir -p "$SYSTEM/bus" "$SYSTEM/rules.d"
  cat >"$SYSTEM/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <auth>EXTERNAL</auth>
  <listen>unix:path=$SYSTEM/bus/socket</listen>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus"
           send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
    <deny send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"
          send_member="UpdateActivationEnvironment"/>
  </policy>
  <include>/usr/share/dbus-1/system.d/org.freedesktop.RealtimeKit1.conf</include>
  <include>/usr/share/dbus-1/system.d/org.freedesktop.PolicyKit1.conf</include>
</busconfig>
EOF
  chmod 755 "$WORK" "$SYSTEM" "$SYSTEM/bus" "$SYSTEM/rules.d"
  dbus-daemon --config-file="$SYSTEM/bus.conf" --nofork >"$SYSTEM/bus.log" 2>&1 &
  PIDS+=($!)
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$SYSTEM/bus/socket
  # Whether a name has an owner on that bus.
  on_system_bus() {
    dbus-send --bus="$DBUS_SYSTEM_BUS_ADDRESS" --print-reply --dest=org.freedesktop.DBus \
      /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner "string:$1"
  }
  wait_for on_system_bus org.freedesktop.DBus ||
    fail "the private system bus did not start" "$SYSTEM/bus.log"

  # polkitd reads its rules from a fixed folder; it gets a mount namespace of its own where that
  # folder is this one, so the system keeps its own rules. The rule says of the user what an
  # active local session's defaults say of these two actions (yes); no logind runs here to say
  # the user has one.
  cat >"$SYSTEM/rules.d/50-test-session.rules" <<EOF
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.freedesktop.RealtimeKit1.") == 0 && subject.user == "$USER_NAME")
        return polkit.Result.YES;
});
EOF
  chmod 644 "$SYSTEM/rules.d/50-test-session.rules"
  unshare --mount --propagation private -- sh -c \
    'mount --bind "$1" /etc/polkit-1/rules.d && exec /usr/lib/polkit-1/polkitd --no-debug' \
    polkitd "$SYSTEM/rules.d" >"$SYSTEM/polkitd.log" 2>&1 </dev/null &
  PIDS+=($!)
  wait_for on_system_bus org.freedesktop.PolicyKit1 ||
    fail "polkitd did not start (a mount namespace needs CAP_SYS_ADMIN)" "$SYSTEM/polkitd.log"

  # rtkit with a desktop's settings, but for the limits it puts on itself: they count every
  # process of its user (three threads at most), so a second session on the machine (another
  # developer's, a soak run) could not start its daemon's threads.
  /usr/libexec/rtkit-daemon --stderr --no-limit-resources >"$SYSTEM/rtkit.log" 2>&1 </dev/null &
  PIDS+=($!)
  wait_for on_system_bus org.freedesktop.RealtimeKit1 ||
    fail "rtkit-daemon did not start" "$SYSTEM/rtkit.log"

  # The session itself runs as the user, with a user's limits: no real-time or raised nice
  # level of its own (Debian's defaults without a limits.conf entry).
  chown "$USER_NAME:" "$WORK"
  BW_TEST_SESSION_WORK=$WORK/session
  as_user mkdir "$BW_TEST_SESSION_WORK"
  export BW_TEST_SESSION_WORK
  run_command prlimit --rtprio=0:0 --nice=0:0 -- setpriv --reuid="$USER_NAME" \
    --regid="$USER_NAME" --init-groups --inh-caps=-all -- env USER="$USER_NAME" \
    LOGNAME="$USER_NAME" "$0" "$BUILD" "$@" </dev/null
fi

# Inside an --as-user run, the folder it made for the user; else a new one.
if [ -n "${BW_TEST_SESSION_WORK:-}" ]; then
  rmdir "$WORK"
  WORK=$BW_TEST_SESSION_WORK
  unset BW_TEST_SESSION_WORK
  OWN_SYSTEM_BUS=1
else
  OWN_SYSTEM_BUS=0
fi
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_CACHE_HOME=$WORK/home/.cache
export XDG_DATA_HOME=$WORK/home/.local/share XDG_RUNTIME_DIR=$WORK/run NO_AT_BRIDGE=1
export MESA_SHADER_CACHE_DIR=$WORK/mesa-cache BW_TEST_SHADER_CACHE=$WORK/shader-cache
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$BW_TEST_SHADER_CACHE"
chmod 700 "$XDG_RUNTIME_DIR"
unset BRINDLEWICK_DATA_DIR BRINDLEWICK_CACHE_DIR BRINDLEWICK_LANG

# A free display number, so a developer's own X server is left alone.
n=90
while [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ]; do n=$((n + 1)); done
export DISPLAY=:$n
# Keys do not repeat (-r), as on the tests' own displays: a busy machine may hold xdotool up
# between a key's press and its release.
Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -noreset -r >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
wait_for xdpyinfo || fail "Xvfb did not start" "$WORK/xvfb.log"

pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit --log-target=stderr \
  --load="module-null-sink sink_name=null norewinds=1" --load=module-native-protocol-unix \
  >"$WORK/pulse.log" 2>&1 &
PIDS+=($!)
wait_for pactl info || fail "PulseAudio did not start" "$WORK/pulse.log"

if [ $OWN_SYSTEM_BUS = 0 ]; then
  # Real-time scheduling as a desktop grants it: root keeps its own right (CAP_SYS_NICE), so the
  # program's sound thread and WebKit's threads in each of its processes run at SCHED_RR, as
  # they do for a user with RealtimeKit; a thread that overruns its budget is demoted, and the
  # tests see the process live on. The system bus is a path where nothing listens (no
  # RealtimeKit answers): a test that wants a broker starts its own on a private bus, and
  # --as-user runs the whole session through a real one.
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$WORK/no-system-bus
fi

if [ "${1:-}" = --run ]; then
  shift
  run_command dbus-run-session -- "$@"
fi
cd "$BUILD"
run_command dbus-run-session -- ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
