#!/usr/bin/env bash
# Usage: bench/bridge.sh [build dir] [calls per round] [rounds]
# Bridge round trips through the real launcher (a test-hook build) against the engine's own
# message round trip in a minimal WebKitGTK program, under X; see bridge.py. The peer program is
# built in a temporary folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
g++ -O2 -std=c++20 "$here/bridge_peer.cpp" $(pkg-config --cflags --libs webkit2gtk-4.1) -o "$scratch/bridge_peer"
export WEBKIT_DISABLE_COMPOSITING_MODE=1
run=(python3 "$here/bridge.py" "$build" "$scratch/bridge_peer" "${2:-1000}" "${3:-3}")
if [ -n "${DISPLAY:-}" ]; then
  "${run[@]}"
else
  xvfb-run -a -s "-screen 0 1400x900x24" "${run[@]}"
fi
