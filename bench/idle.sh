#!/usr/bin/env bash
# Usage: bench/idle.sh [build dir] [seconds a pair, 6] [pairs, 5]
# CPU of the launcher's window at rest on each main screen and the sign-in screen, against a bare
# WebKitGTK window; see idle.py. The peer is built in a temporary folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
g++ -O2 -std=c++20 "$here/bare_window.cpp" $(pkg-config --cflags --libs webkit2gtk-4.1) -o "$scratch/bare_window"
run=(python3 "$here/idle.py" "$build" "$scratch/bare_window" "${2:-6}" "${3:-5}")
if [ -n "${DISPLAY:-}" ]; then
  "${run[@]}"
else
  xvfb-run -a -s "-screen 0 1400x900x24" "${run[@]}"
fi
