#!/usr/bin/env bash
# The window through a long session in the real window of a test-hook build: the answers soak
# (with WebDriver and without), 20 game starts and stops, a game's output flood, calls that cannot
# be read, a stalled secret service. Gets TARNEL_BUILD_DIR and writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export TARNEL_BUILD_DIR="${TARNEL_BUILD_DIR:-$here/../../build}"
export TARNEL_RESULTS="${TARNEL_RESULTS:-$TARNEL_BUILD_DIR/test-results/run-window-soak.xml}"
mkdir -p "$(dirname "$TARNEL_RESULTS")"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
source "$here/../../scripts/node-env.sh"
ensure_node || true
if [ -n "${DISPLAY:-}" ] && [ -z "${TARNEL_E2E_XVFB:-}" ]; then
  exec timeout 1800 python3 "$here/window_soak_e2e.py"
fi
exec timeout 1800 xvfb-run -a -s "-screen 0 1400x900x24" python3 "$here/window_soak_e2e.py"
