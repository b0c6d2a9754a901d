#!/usr/bin/env bash
# The launch road in the real window of a test-hook build against the fake world: sign-in, confirm,
# launching, playing with the fake game's live log, Stop, a crash, Cancel during the downloads, a
# second launch, Fabric and Forge loadouts, a digest mismatch. Gets TARNEL_BUILD_DIR and writes
# JUnit XML to $TARNEL_RESULTS; pictures go to screenshots/launch-window/ beside it.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export TARNEL_BUILD_DIR="${TARNEL_BUILD_DIR:-$here/../../build}"
export TARNEL_RESULTS="${TARNEL_RESULTS:-$TARNEL_BUILD_DIR/test-results/run-launch-window.xml}"
mkdir -p "$(dirname "$TARNEL_RESULTS")"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
source "$here/../../scripts/node-env.sh"
ensure_node || true
if [ -n "${DISPLAY:-}" ] && [ -z "${TARNEL_E2E_XVFB:-}" ]; then
  exec timeout 900 python3 "$here/launch_window_e2e.py"
fi
exec timeout 900 xvfb-run -a -s "-screen 0 1400x900x24" python3 "$here/launch_window_e2e.py"
