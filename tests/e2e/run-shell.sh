#!/usr/bin/env bash
# The shell's end-to-end suite: the real launcher (a test-hook build) under X, driven through
# WebKitWebDriver. Gets TARNEL_BUILD_DIR and writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export TARNEL_BUILD_DIR="${TARNEL_BUILD_DIR:-$here/../../build}"
export TARNEL_RESULTS="${TARNEL_RESULTS:-$TARNEL_BUILD_DIR/test-results/run-shell.xml}"
mkdir -p "$(dirname "$TARNEL_RESULTS")"
# Without a GPU under Xvfb, WebKit's accelerated compositing paints nothing a screenshot sees.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
if [ -n "${DISPLAY:-}" ] && [ -z "${TARNEL_E2E_XVFB:-}" ]; then
  exec python3 "$here/shell_e2e.py"
fi
exec xvfb-run -a -s "-screen 0 1400x900x24" python3 "$here/shell_e2e.py"
