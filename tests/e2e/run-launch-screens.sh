#!/usr/bin/env bash
# The launching, playing and failure screens in Debian's chromium over fake services, photographed
# in each skin (screenshots/launch/ beside the results). Writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-$root/launch-screens-e2e.xml}"
mkdir -p "$(dirname "$out")"
export TARNEL_SCREENSHOTS="$(cd "$(dirname "$out")" && pwd)/screenshots"

fail_suite() {
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="launch-screens" tests="1" failures="1"><testcase classname="launch-screens" name="%s"><failure message="%s"/></testcase></testsuite>\n' "$1" "$2" > "$out"
  echo "FAILED: $1: $2"
  exit 1
}

[ -d "$root/frontend/node_modules/playwright-core" ] || (cd "$root/frontend" && npm ci --no-audit --no-fund >/dev/null) \
  || fail_suite "set-up" "npm ci failed"
[ -x /usr/bin/chromium ] || fail_suite "launch screens in chromium" "/usr/bin/chromium is not installed"
cd "$root/frontend" && timeout 400 node "$root/tests/e2e/frontend/launch_screens.mjs" "$out"
status=$?
[ -s "$out" ] || fail_suite "launch screens in chromium" "the suite wrote no results"
exit $status
