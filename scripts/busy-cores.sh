#!/usr/bin/env bash
# Runs a command the way CI's shared machine may: on two cores only (2 and 3, or BW_CORES in
# taskset's list form), beside two busy threads per core unless --quiet is given. With --others
# those cores stay free and every other core the script may use is busy instead, one thread per
# core, as the other tenants of a shared machine keep theirs (they take the caches, the memory
# bus and the other half of each core, which load on the command's own cores does not). For example
#   scripts/busy-cores.sh scripts/test-session.sh build     # the whole suite beside the load
#   scripts/busy-cores.sh --quiet .ci/run                   # CI's run, on two quiet cores
#   BW_CORES=0,1 scripts/busy-cores.sh --others .ci/run     # CI's run beside six busy cores of 8
# Builds and test runs started inside count those cores only (nproc says 2).
set -euo pipefail

CORES=${BW_CORES:-2,3}
busy=same
case "${1:-}" in
  --quiet) busy=none && shift ;;
  --others) busy=others && shift ;;
esac
[ $# -gt 0 ] || { echo "usage: scripts/busy-cores.sh [--quiet | --others] COMMAND [ARGS...]" >&2; exit 2; }

# The cores of a list in taskset's form ("0-3,6"), one a line.
expand_cores() {
  local part
  for part in ${1//,/ }; do
    case "$part" in
      *-*) seq "${part%-*}" "${part#*-}" ;;
      *) echo "$part" ;;
    esac
  done
}

PIDS=()
stop_load() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap stop_load EXIT
# A loop lowers its own priority once it runs, never before it starts: a process that starts
# niced beside busy work of another session may wait minutes for the core, and while it is half
# started every reader of its /proc entries (ps, ctest, a test looking for a running program)
# waits with it.
busy_loop_on() {
  taskset -c "$1" sh -c "${2:+renice -n $2 \$\$ >/dev/null;} while :; do :; done" &
  PIDS+=($!)
}
case $busy in
  same)
    for _ in $(seq $((2 * $(taskset -c "$CORES" nproc)))); do busy_loop_on "$CORES"; done
    ;;
  others)
    mine=" $(expand_cores "$CORES" | tr '\n' ' ') "
    allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
    others=0
    for core in $(expand_cores "$allowed"); do
      [[ $mine == *" $core "* ]] && continue
      # Niced: they still take the caches and the bus, yet real work of this session on those
      # cores goes first. The kernel's autogroups weigh sessions first (on by default where
      # /proc/sys/kernel/sched_autogroup_enabled says 1): a second run started elsewhere shares a
      # core evenly with the loop there, so two runs side by side are pinned apart, e.g.
      # `taskset -c 0,1,4-7` beside `taskset -c 2-7`.
      busy_loop_on "$core" 19
      others=$((others + 1))
    done
    [ $others -gt 0 ] || { echo "busy-cores: no core besides $CORES to keep busy" >&2; exit 2; }
    ;;
esac
status=0
taskset -c "$CORES" "$@" || status=$?
exit $status
