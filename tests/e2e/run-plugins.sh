#!/usr/bin/env bash
# The shell plugins end to end (fetch bridge, play-link hand-over, menu key, restart, updates):
# the real launcher (a test-hook build) under X with fake services on loopback. Gets
# TARNEL_BUILD_DIR and writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export TARNEL_BUILD_DIR="${TARNEL_BUILD_DIR:-$here/../../build}"
export TARNEL_RESULTS="${TARNEL_RESULTS:-$TARNEL_BUILD_DIR/test-results/run-plugins.xml}"
mkdir -p "$(dirname "$TARNEL_RESULTS")"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
if [ -n "${DISPLAY:-}" ] && [ -z "${TARNEL_E2E_XVFB:-}" ]; then
  exec timeout 600 python3 "$here/plugins_e2e.py"
fi
exec timeout 600 xvfb-run -a -s "-screen 0 1400x900x24" python3 "$here/plugins_e2e.py"
