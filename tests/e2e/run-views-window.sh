#!/usr/bin/env bash
# Browse, globe, server panel, library and server view in the real window of a test-hook build
# under X with a window manager, signed in, against the fake directory and launch world. Gets
# TARNEL_BUILD_DIR and writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export TARNEL_BUILD_DIR="${TARNEL_BUILD_DIR:-$here/../../build}"
export TARNEL_RESULTS="${TARNEL_RESULTS:-$TARNEL_BUILD_DIR/test-results/run-views-window.xml}"
mkdir -p "$(dirname "$TARNEL_RESULTS")"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
if [ -n "${DISPLAY:-}" ] && [ -z "${TARNEL_E2E_XVFB:-}" ]; then
  exec timeout 600 python3 "$here/views_window_e2e.py"
fi
exec timeout 600 xvfb-run -a -s "-screen 0 1400x900x24" python3 "$here/views_window_e2e.py"
