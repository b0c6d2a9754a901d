#!/usr/bin/env bash
# The launching, playing and failure screens in Debian's chromium on the launch harness page (built
# once among the development pages), in each skin (run-catalogue.sh photographs them). Writes JUnit
# XML to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-$root/launch-screens-e2e.xml}"
mkdir -p "$(dirname "$out")"
export TARNEL_SCREENSHOTS="$(cd "$(dirname "$out")" && pwd)/screenshots"

fail_suite() {  # case, message
  python3 "$root/tests/e2e/junit.py" write "$out" launch-screens "$1" "$2"
  exit 1
}

[ -d "$root/frontend/node_modules/playwright-core" ] || (cd "$root/frontend" && npm ci --no-audit --no-fund >/dev/null) \
  || fail_suite "set-up" "npm ci failed"
[ -x /usr/bin/chromium ] || fail_suite "launch screens in chromium" "/usr/bin/chromium is not installed"
source "$root/tests/e2e/frontend/dev-pages.sh"
TARNEL_DEV_PAGES="$(dev_pages)" || fail_suite "set-up" "the development pages did not build"
export TARNEL_DEV_PAGES
cd "$root/frontend" && node "$root/tests/e2e/frontend/launch_screens.mjs" "$out"
status=$?
[ -s "$out" ] || fail_suite "launch screens in chromium" "the suite wrote no results"
exit $status
