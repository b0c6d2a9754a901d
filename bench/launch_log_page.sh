#!/usr/bin/env bash
# Usage: bench/launch_log_page.sh [lines] [lines per task]
# The playing screen's live console under a game printing many lines (default 100,000), against a
# plain console, in Debian's chromium: prints the longest frame, the heap and their ratios.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ -d "$root/frontend/node_modules/playwright-core" ] || (cd "$root/frontend" && npm ci --no-audit --no-fund >/dev/null)
cd "$root/frontend" && node "$root/bench/launch_log_page.mjs" "${1:-100000}" "${2:-500}"
