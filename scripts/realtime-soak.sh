#!/usr/bin/env bash
# A long run of the program as a user uses it, to find any process of ours that ends on its own.
# Rounds, each a start of the program in ja, pl or de (in turn) with no window manager and the icon
# in an XEmbed tray, in which the user:
#   - clicks the icon for the first time and waits for the tray panel (how long it took is noted);
#   - opens the settings window from the panel's header, and the theater (with its ticket) from
#     the panel's footer; from its General tab the history, the privacy notice, the feedback page,
#     the release notes (in the settings window) and the guide (ended with Esc); the random window
#     from the random banner (random is on, so closes play random picks);
#   - exports the ticket from the theater's buttons (PNG, 3D GIF, 3D MP4 in turn), answering the
#     save dialog with a file in the soak's folder, and checks the file (type, no temporary left);
#   - closes xterms all along (each close plays), and now and then a second instance of the
#     program renders PNG frames from the command line.
# Which pages showed in which language is told by their windows' sizes. Every ten seconds it
# notes each process of ours (the program, its web and network processes, a second instance): its
# RLIMIT_RTTIME and which threads run real-time. No assertion: it reports what ended and how (exit
# status or signal), the program's lines about demoted threads, and the longest runs of the
# real-time threads (scripts/realtime-runs.py). Run it inside the test session beside the load:
#   scripts/busy-cores.sh scripts/test-session.sh build --run scripts/realtime-soak.sh build 3600
# as root or as an ordinary user (real-time then comes from a RealtimeKit, where one answers).
# BW_SOAK_OUT names the folder for its report and logs (a new one under /tmp otherwise).
set -uo pipefail

BUILD=$(cd "${1:?build folder}" && pwd)
DURATION=${2:-1200}
HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAM=$BUILD/brindlewick
OUT=${BW_SOAK_OUT:-$(mktemp -d /tmp/bw-realtime-soak.XXXXXX)}
mkdir -p "$OUT/exports"
REPORT=$OUT/report.txt
: >"$REPORT"
say() { echo "[$(date -u +%T)] $*" | tee -a "$REPORT"; }

[ -x "$PROGRAM" ] || { echo "no program at $PROGRAM" >&2; exit 2; }
for tool in trayer xdotool xprop xset xterm ps import file python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

# The notice accepted and the first run's tour done, so each start goes straight to the tray.
DATA=$OUT/data
mkdir -p "$DATA"
# Random on: closes play random picks, and the random banner's "Customize…" opens the random window.
echo '{"privacy_notice_version": 9, "onboarding_completed": true, "random_enabled": true}' \
  >"$DATA/settings.json"
export BRINDLEWICK_DATA_DIR=$DATA
# The desktop's own save dialog, a window of the program that xdotool can answer.
export GTK_USE_PORTAL=0
# Typed names stay as typed on a loaded machine: no key repeats while xdotool's key is down.
xset r off 2>/dev/null

trayer --edge bottom --align right --widthtype request --height 24 --transparent false \
  --SetDockType true >"$OUT/trayer.log" 2>&1 &
TRAYER=$!
PROGRAM_PID=
cleanup() {
  [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null
  kill "$TRAYER" 2>/dev/null
}
trap cleanup EXIT

# A wait status as words: "exit N" or "signal NAME".
how_ended() {
  local s=$1
  if [ "$s" -gt 128 ]; then echo "signal $(kill -l $((s - 128)) 2>/dev/null || echo $((s - 128)))"
  else echo "exit $s"; fi
}

# The given processes and every process they started.
family() {
  local pids="$*" grew=1
  while [ $grew = 1 ]; do
    grew=0
    for p in $(ps -o pid= --ppid "$(echo "$pids" | tr ' ' ',')" 2>/dev/null); do
      case " $pids " in *" $p "*) ;; *) pids="$pids $p"; grew=1 ;; esac
    done
  done
  echo "$pids"
}

SECOND_PID=
ours() {
  local roots="$PROGRAM_PID $SECOND_PID"
  [ -n "${roots// /}" ] && family $roots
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
note_every_ten_seconds() {
  if [ $SECONDS -ge $NEXT_NOTE ]; then
    { echo "[$(date -u +%T)] round $ROUNDS ($lang)"; note_processes; } >>"$OUT/processes.log"
    NEXT_NOTE=$((SECONDS + 10))
  fi
}

# Every process of ours seen alive, pid -> name; the ones the script waits for itself (the
# program, a second instance) say how they ended there, the web engine's are reaped by the program.
declare -A SEEN
check_ended() {
  for pid in "${!SEEN[@]}"; do
    if [ ! -d "/proc/$pid" ] || grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null; then
      [ "$pid" = "$PROGRAM_PID" ] || [ "$pid" = "$SECOND_PID" ] ||
        say "ENDED: $pid ${SEEN[$pid]} while the program ($PROGRAM_PID) ran (reaped by it: status not seen here)"
      unset "SEEN[$pid]"
    fi
  done
  local name
  for pid in $(ours); do
    name=$(cat "/proc/$pid/comm" 2>/dev/null) && [ -n "$name" ] &&
      ! grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null && SEEN[$pid]=$name
  done
  note_every_ten_seconds
}

close_xterms() {
  local n=$1
  for _ in $(seq "$n"); do
    xterm -geometry 60x12+$((RANDOM % 900))+$((RANDOM % 500)) -e sleep 30 2>/dev/null &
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
  check_ended
}

# The program's page windows on screen (mapped; a waiting one stands far off screen) as "ID X Y W H".
shown_pages() {
  local w g
  for w in $(xdotool search --onlyvisible --class BrindlewickUiWindow 2>/dev/null); do
    g=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null) || continue
    eval "$g"
    [ "$X" -gt -1000 ] && [ "$Y" -gt -1000 ] && echo "$w $X $Y $WIDTH $HEIGHT"
  done
}
page_of_size() {
  # By width, which a page keeps (some grow to their text's height); the ticket by its height.
  case "$1x$2" in
    364x*) echo panel ;; 840x*) echo settings ;; 900x360) echo theater-ticket ;; 900x*) echo gallery ;;
    484x*) echo privacy ;; 400x*) echo feedback ;; 492x*) echo random ;; 820x*) echo history ;;
    326x*) echo theater ;; 1280x* | 1920x1080) echo onboarding ;;
    *) echo "page-$1x$2" ;;
  esac
}
declare -A PAGES_SEEN  # "lang page" -> times seen
note_pages() {
  local w x y width height
  while read -r w x y width height; do
    [ -n "$w" ] || continue
    PAGES_SEEN["$lang $(page_of_size "$width" "$height")"]=1
  done < <(shown_pages)
}
# Waits up to $2 seconds (closing xterms meanwhile) for a shown page of that name; prints its
# "ID X Y W H".
wait_page() {
  local name=$1 limit=$2 start=$SECONDS w x y width height
  while [ $((SECONDS - start)) -lt "$limit" ]; do
    kill -0 "$PROGRAM_PID" 2>/dev/null || return 1
    while read -r w x y width height; do
      [ -n "$w" ] && [ "$(page_of_size "$width" "$height")" = "$name" ] && {
        echo "$w $x $y $width $height"; return 0; }
    done < <(shown_pages)
    sleep 1
    check_ended >/dev/null
  done
  return 1
}

# What the screen showed when a step did not come, for the report.
shot() { import -window root "$OUT/screen-$ROUNDS-$1.png" 2>/dev/null; }

# The tray icon: named like the theater's windows, but not a page.
icon_window() {
  local w
  for w in $(xdotool search --name '^Brindlewick · ' 2>/dev/null); do
    xprop -id "$w" WM_CLASS 2>/dev/null | grep -q BrindlewickUiWindow || { echo "$w"; return 0; }
  done
}

# The first click on the icon after a start, without a window manager: the panel must come.
first_click() {
  local icon start panel
  start=$SECONDS
  while [ -z "$(icon_window)" ] && [ $((SECONDS - start)) -lt 300 ]; do sleep 1; done
  icon=$(icon_window)
  [ -n "$icon" ] || { say "  the icon never reached the tray in 300 s"; return 1; }
  sleep 2
  start=$SECONDS
  xdotool mousemove --window "$icon" 8 8 sleep 0.3 click 1 >/dev/null 2>&1
  CLICKS=$((CLICKS + 1))
  if panel=$(wait_page panel 120); then
    FIRST_CLICKS=$((FIRST_CLICKS + 1))
    say "  first click on the icon: panel shown after $((SECONDS - start)) s"
    PANEL=$panel
    return 0
  fi
  say "  first click on the icon: no panel in 120 s"
  return 1
}

# Opens the panel if it is hidden (a click on the icon), then clicks at (dx, dy) of its window,
# counted from its left (or, negative dx, its right) edge and top (negative dy: bottom) edge. The
# card does not always start at the same height in its window: a dy from the top is taken as on a
# card whose header switch stands 54 pixels down.
click_in_panel() {
  local dx=$1 dy=$2 w x y width height header
  if ! read -r w x y width height < <(wait_page panel 1); then
    xdotool mousemove --window "$(icon_window)" 8 8 sleep 0.3 click 1 >/dev/null 2>&1
    CLICKS=$((CLICKS + 1))
    read -r w x y width height < <(wait_page panel 120) || { say "  the panel did not come"; return 1; }
    sleep 2
  fi
  [ "$dx" -lt 0 ] && dx=$((width + dx))
  if [ "$dy" -lt 0 ]; then
    dy=$((height + dy))
  else
    header=$(import -window root -crop "${width}x${height}+$x+$y" -depth 8 ppm:- 2>/dev/null |
      python3 "$HERE/soak-screen.py" switches | head -1)
    [ -n "$header" ] && dy=$((dy + header - 54))
  fi
  xdotool mousemove $((x + dx)) $((y + dy)) sleep 0.3 click 1 >/dev/null 2>&1
}

# From the panel's General tab, scrolled to its end, the row that many rows from the bottom (the
# order of its rows is the same in every language, where they stand is not).
open_from_general_tab() {
  local from_bottom=$1 w x y width height rows row
  click_in_panel -104 92 || return 1
  sleep 1
  read -r w x y width height < <(wait_page panel 5) || return 1
  xdotool mousemove $((x + width / 2)) $((y + height / 2)) \
    click --repeat 12 --delay 50 5 >/dev/null 2>&1
  sleep 2
  rows=$(import -window root -crop "${width}x${height}+$x+$y" -depth 8 ppm:- 2>/dev/null |
    python3 "$HERE/soak-screen.py" row-icons 72)
  row=$(echo "$rows" | tail -n "$from_bottom" | head -1)
  [ -n "$row" ] && [ "$(echo "$rows" | wc -l)" -ge "$from_bottom" ] ||
    { say "  the panel's General tab showed no row $from_bottom from its end"; shot "general-$from_bottom"; return 1; }
  xdotool mousemove $((x + 160)) $((y + row)) sleep 0.3 click 1 >/dev/null 2>&1
}

# The random window from the random banner's "Customize…" pill, just below the banner's switch
# (the second switch that is on, under the header's) on the panel's first tab.
open_random() {
  local w x y width height switch
  click_in_panel 104 92 || return 1  # the panel (shown when hidden), its first tab
  sleep 1
  read -r w x y width height < <(wait_page panel 5) || return 1
  switch=$(import -window root -crop "${width}x${height}+$x+$y" -depth 8 ppm:- 2>/dev/null |
    python3 "$HERE/soak-screen.py" switches | sed -n 2p)
  [ -n "$switch" ] || { say "  no random switch on the panel"; shot random-switch; return 1; }
  xdotool mousemove $((x + width - 48)) $((y + switch + 38)) sleep 0.3 click 1 >/dev/null 2>&1
}

# The pages the General tab opens, each as its row (counted from the end) and its window.
GENERAL_PAGES=("9 history" "5 privacy" "2 feedback" "6 settings" "3 onboarding")
open_general_pages() {
  local entry from_bottom page w rest
  for entry in "${GENERAL_PAGES[@]}"; do
    read -r from_bottom page <<<"$entry"
    if open_from_general_tab "$from_bottom" && w=$(wait_page "$page" 120); then
      note_pages
      # The guide covers the screen: Esc ends it, as a user would.
      if [ "$page" = onboarding ]; then
        sleep 3
        xdotool windowfocus --sync "${w%% *}" sleep 0.3 key Escape >/dev/null 2>&1
      fi
    else
      say "  no $page window from the panel's General tab"
      shot "$page"
    fi
    close_xterms 2
  done
}

# The save dialog: the program's shown dialog window.
save_dialog() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$PROGRAM_PID" 2>/dev/null); do
    xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG &&
      { echo "$w"; return 0; }
  done
  return 1
}

# One export from the theater's buttons: png, gif or mp4, saved into $OUT/exports.
EXPORT_KINDS=(png gif mp4)
declare -A EXPORTED FAILED_EXPORTS
export_ticket() {
  local kind=$1 theater w x y width height box bx by bw bh cx cy dlg file start
  theater=$(wait_page theater 5) || { say "  no theater to export from"; return 1; }
  read -r w x y width height <<<"$theater"
  sleep 2
  box=$(import -window root -crop "${width}x${height}+$x+$y" -depth 8 ppm:- 2>/dev/null | python3 "$HERE/soak-screen.py" primary-button)
  [ -n "$box" ] || { say "  no export button on the theater"; return 1; }
  read -r bx by bw bh <<<"$box"
  # PNG is the gold button; GIF left of it one row down, MP4 below it.
  case $kind in
    png) cx=$((bx + bw / 2)) cy=$((by + bh / 2)) ;;
    gif) cx=$((bx - 8 - bw / 2)) cy=$((by + bh + 6 + bh / 2)) ;;
    mp4) cx=$((bx + bw / 2)) cy=$((by + bh + 6 + bh / 2)) ;;
  esac
  xdotool mousemove $((x + cx)) $((y + cy)) sleep 0.3 click 1 >/dev/null 2>&1
  start=$SECONDS
  until dlg=$(save_dialog); do
    [ $((SECONDS - start)) -lt 120 ] && kill -0 "$PROGRAM_PID" 2>/dev/null ||
      { say "  $kind export: no save dialog in 120 s"; FAILED_EXPORTS[$kind]=$((${FAILED_EXPORTS[$kind]:-0} + 1)); return 1; }
    sleep 1
  done
  file=$OUT/exports/ticket-$ROUNDS.$kind
  sleep 2
  xdotool windowfocus --sync "$dlg" sleep 0.3 key ctrl+a sleep 0.2 type --delay 20 "$file"
  xdotool windowfocus --sync "$dlg" sleep 0.5 key Return >/dev/null 2>&1
  start=$SECONDS
  while save_dialog >/dev/null && [ $((SECONDS - start)) -lt 60 ]; do sleep 1; done
  if save_dialog >/dev/null; then
    say "  $kind export: the save dialog stayed open after its name was typed"
    shot "dialog-$kind"
    xdotool windowfocus --sync "$(save_dialog)" key Escape >/dev/null 2>&1
    FAILED_EXPORTS[$kind]=$((${FAILED_EXPORTS[$kind]:-0} + 1))
    return 1
  fi
  # Done when the file is there and no temporary of it is left in the folder.
  while [ $((SECONDS - start)) -lt 600 ] && kill -0 "$PROGRAM_PID" 2>/dev/null; do
    if [ -s "$file" ] && [ -z "$(find "$OUT/exports" -name "*.tmp*" -print -quit)" ] &&
      [ -n "$(file -b "$file" | grep -Ei 'PNG image|GIF image|ISO Media')" ]; then
      EXPORTED[$kind]=$((${EXPORTED[$kind]:-0} + 1))
      say "  $kind export: $(basename "$file") in $((SECONDS - start)) s, $(stat -c %s "$file") bytes, $(file -b "$file" | cut -c1-60)"
      return 0
    fi
    close_xterms 1
  done
  FAILED_EXPORTS[$kind]=$((${FAILED_EXPORTS[$kind]:-0} + 1))
  shot "export-$kind"
  say "  $kind export: no finished file after $((SECONDS - start)) s ($(ls "$OUT/exports" | tail -3 | tr '\n' ' '))"
  return 1
}

# A second instance of the program renders PNG frames from the command line.
render_frames() {
  local dir=$OUT/frames status
  rm -rf "$dir"
  "$PROGRAM" --render-frames "$dir" --effect tv >"$OUT/render-frames.log" 2>&1 &
  SECOND_PID=$!
  while kill -0 "$SECOND_PID" 2>/dev/null; do close_xterms 1; done
  wait "$SECOND_PID"
  status=$?
  if [ $status -eq 0 ]; then
    FRAME_RENDERS=$((FRAME_RENDERS + 1))
  else
    say "  ENDED: second instance (--render-frames) $SECOND_PID, $(how_ended $status): $(tail -1 "$OUT/render-frames.log")"
  fi
  SECOND_PID=
}

CLOSES=0 CLICKS=0 FIRST_CLICKS=0 FRAME_RENDERS=0 ROUNDS=0 ENDED_ALONE=0 NEXT_NOTE=0
END=$((SECONDS + DURATION))
LANGS=(ja pl de)
say "soak for ${DURATION}s as uid $(id -u), $(nproc) cores, program $PROGRAM, folder $OUT"
while [ $SECONDS -lt $END ]; do
  lang=${LANGS[$((ROUNDS % 3))]}
  kind=${EXPORT_KINDS[$((ROUNDS % 3))]}
  ROUNDS=$((ROUNDS + 1))
  log=$OUT/program-$ROUNDS.log
  # Without a session bus the icon docks in the XEmbed tray.
  BRINDLEWICK_LANG=$lang DBUS_SESSION_BUS_ADDRESS=unix:path=$OUT/no-bus \
    "$PROGRAM" >"$log" 2>&1 &
  PROGRAM_PID=$!
  SEEN=()
  say "round $ROUNDS ($lang): program $PROGRAM_PID"
  (sleep 15 && echo "round $ROUNDS ($lang)" >>"$OUT/runs.log" &&
    python3 "$HERE/realtime-runs.py" 90 "$PROGRAM_PID" >>"$OUT/runs.log" 2>&1) &
  if first_click; then
    note_pages
    close_xterms 3
    # The settings window from the panel's header, the theater from its footer.
    { click_in_panel -78 54 && wait_page settings 120 >/dev/null; } || { say "  no settings window"; shot settings; }
    note_pages
    close_xterms 3
    { click_in_panel 127 -57 && wait_page theater 120 >/dev/null; } || { say "  no theater"; shot theater; }
    sleep 3
    note_pages
    close_xterms 3
    export_ticket "$kind"
    { open_random && wait_page random 120 >/dev/null; } || { say "  no random window"; shot random; }
    note_pages
    close_xterms 2
    # After the export: the pages stand over the theater's buttons.
    open_general_pages
  fi
  close_xterms 5
  [ $((ROUNDS % 4)) -eq 0 ] && render_frames
  check_ended
  if kill -0 "$PROGRAM_PID" 2>/dev/null; then
    note_processes | sed "s/^/  /" | tee -a "$REPORT" >/dev/null
    SEEN=()  # what ends after the quit asked for ends as it should
    kill -TERM "$PROGRAM_PID"
    for _ in $(seq 60); do kill -0 "$PROGRAM_PID" 2>/dev/null || break; sleep 1; done
    if kill -0 "$PROGRAM_PID" 2>/dev/null; then
      say "program $PROGRAM_PID still running 60 s after SIGTERM; killed"
      kill -KILL "$PROGRAM_PID"
    fi
    wait "$PROGRAM_PID"
    status=$?
    [ $status -ne 0 ] && say "program $PROGRAM_PID quit with $(how_ended $status) when asked"
  else
    wait "$PROGRAM_PID"
    status=$?
    ENDED_ALONE=$((ENDED_ALONE + 1))
    say "ENDED ON ITS OWN: program $PROGRAM_PID, $(how_ended $status); its last lines:"
    tail -5 "$log" | sed "s/^/    /" | tee -a "$REPORT" >/dev/null
  fi
  grep -h "普通调度" "$log" | sed "s/^/  demoted: /" | tee -a "$REPORT" >/dev/null
  # A page's process that ended other than by its page's closing (a hidden page is let go after
  # a while, and its process with it): the program says so.
  grep -h "页面进程异常结束" "$log" | sed "s/^/  PAGE PROCESS ENDED: /" | tee -a "$REPORT" >/dev/null
  PROGRAM_PID=
done
say "rounds $ROUNDS, closes $CLOSES, icon clicks $CLICKS (first clicks that showed the panel: $FIRST_CLICKS)"
say "exports done: png ${EXPORTED[png]:-0}, gif ${EXPORTED[gif]:-0}, mp4 ${EXPORTED[mp4]:-0}; failed: png ${FAILED_EXPORTS[png]:-0}, gif ${FAILED_EXPORTS[gif]:-0}, mp4 ${FAILED_EXPORTS[mp4]:-0}; frame renders by a second instance: $FRAME_RENDERS"
for l in "${LANGS[@]}"; do
  seen=$(for k in "${!PAGES_SEEN[@]}"; do [ "${k%% *}" = "$l" ] && echo "${k#* }"; done | sort | tr '\n' ' ')
  say "pages shown in $l: $seen"
done
say "programs ended on their own: $ENDED_ALONE; page processes that ended abnormally: $(grep -c 'PAGE PROCESS ENDED' "$REPORT" || true); other processes of ours that ended while the program ran (pages closed or let go, or faults): $(grep -c 'ENDED:' "$REPORT" || true)"
say "report: $REPORT, every process's limits and real-time threads: $OUT/processes.log"
say "longest runs without blocking of the real-time threads, per round: $OUT/runs.log"
