#!/usr/bin/env bash
# Screenshots of the translated interface for a person to look at: the tray panel and the settings
# dashboard's pages (headless Chromium) and every page of the installer window (offscreen paint).
#
#   tools/l10n/shots.sh [BUILD_DIR] [code...]     default: build, de ru ar ja zh-Hant
#
# Pages: BUILD_DIR/web-shots/l10n/<code>-<view>.png; installer:
# BUILD_DIR/ui-shots/setup-window/<code>-<page>.png. Texts that overflow their box are printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build}
[[ $# -gt 0 ]] && shift
codes=${*:-de ru ar ja zh-Hant}
case $build in /*) ;; *) build=$root/$build ;; esac

BW_SETUP_SHOT_LANGUAGES="$codes" "$root/scripts/test-session.sh" "$build" --no-tests=error \
  -R '^SetupPaint\.EveryPageInThreeLanguagesLaysOutItsItemsInTabOrder$'
(cd "$root/web" && BW_WEB_ASSETS="$build/web-assets" BW_SHOT_DIR="$build/web-shots" \
  BW_L10N_SHOT_LANGUAGES="$codes" node --test --test-reporter=spec tests/l10n-shots.test.mjs)
echo "pages:     $build/web-shots/l10n/"
echo "installer: $build/ui-shots/setup-window/"
