#!/usr/bin/env bash
# The flow screens (sign-in, confirm) in Debian's chromium through the flow preview page, built
# once among the development pages. Writes JUnit XML to $TARNEL_RESULTS; screenshots go beside it.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-$root/flows-e2e.xml}"

fail_suite() {  # name, message
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="frontend-flows" tests="1" failures="1"><testcase classname="frontend-flows" name="%s"><failure message="%s"/></testcase></testsuite>\n' "$1" "$2" > "$out"
  echo "FAILED: $1: $2"
  exit 1
}

[ -d "$root/frontend/node_modules/playwright-core" ] || (cd "$root/frontend" && npm ci --no-audit --no-fund >/dev/null) \
  || fail_suite "flow screens in chromium" "npm ci failed"
[ -x /usr/bin/chromium ] || fail_suite "flow screens in chromium" "/usr/bin/chromium is not installed"

source "$root/tests/e2e/frontend/dev-pages.sh"
TARNEL_DEV_PAGES="$(dev_pages)" || fail_suite "flow screens in chromium" "the development pages did not build"
export TARNEL_DEV_PAGES
export TARNEL_SCREENSHOTS="$(cd "$(dirname "$out")" && pwd)/screenshots"
export NO_PROXY=127.0.0.1,localhost,::1
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
timeout 400 node "$root/tests/e2e/frontend/flows.mjs" "$out"
status=$?
[ -s "$out" ] || fail_suite "flow screens in chromium" "the flows suite wrote no results"
exit $status
