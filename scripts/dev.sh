#!/usr/bin/env bash
# One entry for a fresh Debian 12 machine:
#   scripts/dev.sh run [ARGS...]   install what is needed, build the program alone, start it
#   scripts/dev.sh test            install what is needed, build everything, run every test
#   scripts/dev.sh setup | build   the single steps (`build` builds everything)
# Builds made here treat warnings as errors.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BW_BUILD_DIR:-$ROOT/build}
SUDO=""
# npm's own news (a newer npm, funding appeals, the audit summary) is no news of this build: every
# npm these steps start, and the page tests' too, stays quiet about it.
export npm_config_update_notifier=false npm_config_fund=false npm_config_audit=false
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

setup() {
  local pkgs missing=()
  mapfile -t pkgs < <(grep -v '^\s*#' "$ROOT/scripts/packages.txt" | grep -v '^\s*$')
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  # Node.js and npm: some machines carry a Node.js build that bundles npm (and conflicts with
  # Debian's npm package), so each is installed only when its command is missing.
  command -v node >/dev/null 2>&1 || missing+=(nodejs)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing ${#missing[@]} packages"
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
  fi
  if [ -f "$ROOT/web/package.json" ]; then
    (cd "$ROOT/web" && { [ -d node_modules ] && [ node_modules -nt package-lock.json ] || npm ci --ignore-scripts; })
  fi
}

configure() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_WERROR=ON >/dev/null
}

# With target names only those (and what they need) are built: `run` builds the program and its
# page module, not the tests and benchmarks.
build() {
  # A compiler cache (used when installed) finds this checkout's objects under another path too:
  # paths below the checkout are hashed relative to it, and the working folder that debug
  # information names is left out of the hash (a clean clone elsewhere reuses the objects; their
  # debug information then names the folder that compiled them first).
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  timed configure configure
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  timed build cmake --build "$BUILD" -j "$(nproc)" "${targets[@]}"
}

# Runs a step and says how long it took, for the figures of a CI log.
timed() {
  local step=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "== $step: $((SECONDS - start)) s"
  return $status
}

cmd=${1:-}
shift || true
case "$cmd" in
  setup) setup ;;
  build) timed setup setup; build ;;
  run)
    setup; build brindlewick
    if [ -z "${DISPLAY:-}" ]; then echo "DISPLAY is not set: start the program inside an X session." >&2; exit 1; fi
    exec "$BUILD/brindlewick" "$@"
    ;;
  test)
    timed setup setup; build
    timed tests "$ROOT/scripts/test-session.sh" "$BUILD"
    ;;
  *) echo "usage: scripts/dev.sh run [ARGS...] | test | setup | build" >&2; exit 2 ;;
esac
