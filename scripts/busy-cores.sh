#!/usr/bin/env bash
# Runs a command the way CI's shared machine may: on two cores only (2 and 3, or BW_CORES in
# taskset's list form), beside two busy threads per core unless --quiet is given. For example
#   scripts/busy-cores.sh scripts/test-session.sh build     # the whole suite beside the load
#   scripts/busy-cores.sh --quiet .ci/run                   # CI's run, on two quiet cores
# Builds and test runs started inside count those cores only (nproc says 2).
set -euo pipefail

CORES=${BW_CORES:-2,3}
busy=1
if [ "${1:-}" = --quiet ]; then
  busy=0
  shift
fi
[ $# -gt 0 ] || { echo "usage: scripts/busy-cores.sh [--quiet] COMMAND [ARGS...]" >&2; exit 2; }

PIDS=()
stop_load() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap stop_load EXIT
if [ $busy = 1 ]; then
  for _ in $(seq $((2 * $(taskset -c "$CORES" nproc)))); do
    taskset -c "$CORES" sh -c 'while :; do :; done' &
    PIDS+=($!)
  done
fi
status=0
taskset -c "$CORES" "$@" || status=$?
exit $status
