#!/usr/bin/env bash
# Runs one window suite: `window-suite.sh SCRIPT.py [ARG...]` (a path relative to this folder).
# It gets TARNEL_BUILD_DIR and TARNEL_RESULTS (defaults: build/ and
# build/test-results/<script>.xml) and runs on the display in $DISPLAY, or when there is none (or
# TARNEL_E2E_XVFB is set) on a private Xvfb of its own, so that several suites can run at once.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
script="$here/$1"
shift
export TARNEL_BUILD_DIR="${TARNEL_BUILD_DIR:-$here/../../build}"
export TARNEL_RESULTS="${TARNEL_RESULTS:-$TARNEL_BUILD_DIR/test-results/$(basename "$script" .py).xml}"
mkdir -p "$(dirname "$TARNEL_RESULTS")"
# Without a GPU under Xvfb, WebKit's accelerated compositing paints nothing a screenshot sees.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
source "$here/../../scripts/node-env.sh"
ensure_node >/dev/null 2>&1 || true

if [ -n "${DISPLAY:-}" ] && [ -z "${TARNEL_E2E_XVFB:-}" ]; then
  exec python3 "$script" "$@"
fi

# Xvfb picks a free display itself and writes its number once it accepts clients.
work="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:"; cat "$work/xvfb.log"
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' < "$work/display")"
unset TARNEL_E2E_XVFB
python3 "$script" "$@"
