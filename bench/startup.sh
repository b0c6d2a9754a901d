#!/usr/bin/env bash
# Usage: bench/startup.sh [build dir] [pairs, 5]
# Exec to first painted frame and whole memory of the launcher against a bare WebKitGTK window, in
# both compositing modes; see startup.py. The probe and the peer are built in a temporary folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
g++ -O2 -std=c++20 "$here/first_paint.cpp" -lX11 -o "$scratch/first_paint"
g++ -O2 -std=c++20 "$here/bare_window.cpp" $(pkg-config --cflags --libs webkit2gtk-4.1) -o "$scratch/bare_window"
run=(python3 "$here/startup.py" "$build" "$scratch/first_paint" "$scratch/bare_window" "${2:-5}")
if [ -n "${DISPLAY:-}" ]; then
  "${run[@]}"
else
  xvfb-run -a -s "-screen 0 1400x900x24" "${run[@]}"
fi
