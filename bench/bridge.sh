#!/usr/bin/env bash
# Bridge round trips through the real launcher (a test-hook build) under X; see bridge.py.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
if [ -n "${DISPLAY:-}" ]; then
  exec python3 "$here/bridge.py" "$build" "${2:-2000}"
fi
exec xvfb-run -a -s "-screen 0 1400x900x24" python3 "$here/bridge.py" "$build" "${2:-2000}"
