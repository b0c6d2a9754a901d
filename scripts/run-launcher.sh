#!/usr/bin/env bash
# Starts the launcher on the desktop, or under Xvfb when there is no display.
set -euo pipefail
exe="$1"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: starting the launcher under Xvfb"
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$exe"
fi
exec "$exe"
