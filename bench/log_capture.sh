#!/usr/bin/env bash
# Usage: bench/log_capture.sh [build dir] [lines, 1000000] [rounds, 5]
# A chatty game's output through the launcher, against the same game drained by a plain pipe;
# see log_capture.py. The game is built in a temporary folder; the launcher and the command test
# driver come from the build folder (a test-hook build: make backend).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
g++ -O2 -std=c++20 "$here/log_capture_writer.cpp" -o "$scratch/writer"
run=(python3 "$here/log_capture.py" "$build" "$scratch" "${2:-1000000}" "${3:-5}")
if [ -n "${DISPLAY:-}" ]; then
  "${run[@]}"
else
  xvfb-run -a -s "-screen 0 1400x900x24" "${run[@]}"
fi
