#!/usr/bin/env bash
# A long run of the program as a user runs it, to find any process of ours that ends on its own:
# rounds of a start in ja, pl or de with the settings page open, clicks on the tray icon with no
# window manager (the panel opens and hides), many closes of xterms (each plays), and a PNG frame
# export by a second instance of the program, until the time is up. Every ten seconds it notes each
# process of ours (the program, WebKit's web and network processes): its RLIMIT_RTTIME and which
# threads run real-time. No assertion: it reports what ended and how, and the program's lines
# about demoted threads. Run it inside the test session and beside the load, for example as root:
#   scripts/busy-cores.sh scripts/test-session.sh build --run scripts/realtime-soak.sh build 1200
# and as an ordinary user the same way (real-time then comes from a RealtimeKit, if one answers).
set -uo pipefail

BUILD=$(cd "${1:?build folder}" && pwd)
DURATION=${2:-1200}
PROGRAM=$BUILD/brindlewick
OUT=${BW_SOAK_OUT:-$(mktemp -d /tmp/bw-realtime-soak.XXXXXX)}
mkdir -p "$OUT"
REPORT=$OUT/report.txt
: >"$REPORT"
say() { echo "[$(date -u +%T)] $*" | tee -a "$REPORT"; }

[ -x "$PROGRAM" ] || { echo "no program at $PROGRAM" >&2; exit 2; }
for tool in trayer xdotool xterm ps; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

# The notice accepted and the first run's tour done, so each start goes straight to the tray.
mkdir -p "$XDG_CONFIG_HOME/brindlewick"
DATA=$OUT/data
mkdir -p "$DATA"
echo '{"privacy_notice_version": 9, "onboarding_completed": true}' >"$DATA/settings.json"
export BRINDLEWICK_DATA_DIR=$DATA

trayer --edge bottom --align right --widthtype request --height 24 --transparent false \
  --SetDockType true >"$OUT/trayer.log" 2>&1 &
TRAYER=$!
PROGRAM_PID=
cleanup() {
  [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null
  kill "$TRAYER" 2>/dev/null
}
trap cleanup EXIT

# The processes of ours: the program and the ones it started (WebKit's).
ours() {
  [ -n "$PROGRAM_PID" ] || return
  echo "$PROGRAM_PID"
  ps -o pid= --ppid "$PROGRAM_PID" 2>/dev/null | tr -d ' '
}

# One line per process: name, RLIMIT_RTTIME soft/hard, its real-time threads.
note_processes() {
  for pid in $(ours); do
    [ -r "/proc/$pid/limits" ] || continue
    local name limit rt
    name=$(cat "/proc/$pid/comm" 2>/dev/null)
    limit=$(awk '/^Max realtime timeout/ {print $4 "/" $5}' "/proc/$pid/limits" 2>/dev/null)
    rt=$(ps -L -o tid=,cls=,rtprio=,comm= -p "$pid" 2>/dev/null | awk '$2 == "RR" || $2 == "FF" {printf "%s:%s@%s ", $4, $2, $3}')
    echo "$pid $name rttime=$limit rt=[$rt]"
  done
}

declare -A SEEN  # pid -> name, of every process of ours seen alive
check_ended() {
  for pid in "${!SEEN[@]}"; do
    if [ ! -d "/proc/$pid" ] || grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null; then
      say "ENDED: $pid ${SEEN[$pid]} (program pid $PROGRAM_PID)"
      unset "SEEN[$pid]"
    fi
  done
  for pid in $(ours); do SEEN[$pid]=$(cat "/proc/$pid/comm" 2>/dev/null); done
}

close_xterms() {
  local n=$1
  for _ in $(seq "$n"); do
    xterm -geometry 60x12+$((RANDOM % 900))+$((RANDOM % 500)) -e sleep 30 &
    local x=$!
    for _ in $(seq 100); do
      xdotool search --pid "$x" >/dev/null 2>&1 && break
      sleep 0.1
    done
    sleep 0.3
    kill "$x" 2>/dev/null
    wait "$x" 2>/dev/null
    CLOSES=$((CLOSES + 1))
  done
}

click_icon() {
  local icon
  icon=$(xdotool search --name '^Brindlewick · ' 2>/dev/null | head -1)
  [ -n "$icon" ] || return
  xdotool mousemove --window "$icon" 8 8 sleep 0.3 click 1 >/dev/null 2>&1
  CLICKS=$((CLICKS + 1))
}

export_frames() {
  local dir=$OUT/frames
  rm -rf "$dir"
  if "$PROGRAM" --render-frames "$dir" --effect tv >"$OUT/export.log" 2>&1; then
    EXPORTS=$((EXPORTS + 1))
  else
    say "frame export exited $? ($(tail -1 "$OUT/export.log"))"
  fi
}

CLOSES=0 CLICKS=0 EXPORTS=0 ROUNDS=0
END=$((SECONDS + DURATION))
LANGS=(ja pl de)
say "soak for ${DURATION}s as uid $(id -u), $(nproc) cores, program $PROGRAM"
while [ $SECONDS -lt $END ]; do
  lang=${LANGS[$((ROUNDS % 3))]}
  ROUNDS=$((ROUNDS + 1))
  log=$OUT/program-$ROUNDS.log
  # Without a session bus the icon docks in the XEmbed tray.
  BRINDLEWICK_LANG=$lang DBUS_SESSION_BUS_ADDRESS=unix:path=$OUT/no-bus \
    "$PROGRAM" --dashboard >"$log" 2>&1 &
  PROGRAM_PID=$!
  SEEN=()
  say "round $ROUNDS ($lang): program $PROGRAM_PID"
  round_end=$((SECONDS + 120))
  next_note=0
  # The longest runs without blocking of every real-time thread, for most of the round.
  (sleep 15 && echo "round $ROUNDS ($lang)" >>"$OUT/runs.log" &&
    python3 "$(dirname "$0")/realtime-runs.py" 90 "$PROGRAM_PID" >>"$OUT/runs.log" 2>&1) &
  while [ $SECONDS -lt $round_end ] && [ $SECONDS -lt $END ]; do
    if ! kill -0 "$PROGRAM_PID" 2>/dev/null; then break; fi
    check_ended
    if [ $SECONDS -ge $next_note ]; then
      note_processes >>"$OUT/processes.log"
      next_note=$((SECONDS + 10))
    fi
    click_icon
    close_xterms 5
    click_icon
    [ $((RANDOM % 4)) -eq 0 ] && export_frames
  done
  check_ended
  if kill -0 "$PROGRAM_PID" 2>/dev/null; then
    note_processes | sed "s/^/  /" | tee -a "$REPORT" >/dev/null
    SEEN=()  # what ends after the quit asked for ends as it should
    kill -TERM "$PROGRAM_PID"
    wait "$PROGRAM_PID"
    status=$?
    [ $status -ne 0 ] && say "program $PROGRAM_PID quit with status $status when asked"
  else
    wait "$PROGRAM_PID"
    say "ENDED ON ITS OWN: program $PROGRAM_PID, status $? (137 = SIGKILL)"
  fi
  grep -h "已改为普通调度" "$log" | sed "s/^/  demoted: /" | tee -a "$REPORT" >/dev/null
  PROGRAM_PID=
done
say "rounds $ROUNDS, closes $CLOSES, icon clicks $CLICKS, frame exports $EXPORTS"
say "processes ended on their own: $(grep -c '^.*ENDED' "$REPORT" || true)"
say "report: $REPORT, every process's limits and real-time threads: $OUT/processes.log"
say "longest runs without blocking of the real-time threads, per round: $OUT/runs.log"
