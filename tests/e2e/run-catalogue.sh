#!/usr/bin/env bash
# The catalogue of screens: every state of every screen in every skin, photographed by one script
# (frontend/catalogue.mjs) in Debian's chromium into screenshots/catalogue/ beside the results,
# from the built page and the development pages (built once). Writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-$root/catalogue.xml}"
mkdir -p "$(dirname "$out")"
export TARNEL_SCREENSHOTS="$(cd "$(dirname "$out")" && pwd)/screenshots"

fail_suite() {  # case, message
  python3 "$root/tests/e2e/junit.py" write "$out" catalogue "$1" "$2"
  exit 1
}

[ -x /usr/bin/chromium ] || fail_suite "catalogue in chromium" "/usr/bin/chromium is not installed"
[ -d "$root/frontend/node_modules/playwright-core" ] || fail_suite "catalogue in chromium" "frontend/node_modules is missing (npm ci)"
[ -f "$root/frontend/dist/index.html" ] || fail_suite "catalogue in chromium" "frontend/dist is not built"
source "$root/tests/e2e/frontend/dev-pages.sh"
TARNEL_DEV_PAGES="$(dev_pages)" || fail_suite "catalogue in chromium" "the development pages did not build"
export TARNEL_DEV_PAGES
node "$root/tests/e2e/frontend/catalogue.mjs" "$out"
status=$?
[ -s "$out" ] || fail_suite "catalogue in chromium" "the catalogue wrote no results"
exit $status
