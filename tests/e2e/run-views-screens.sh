#!/usr/bin/env bash
# The library, server and settings views, the add-mods dialog and the mod list through the views'
# harness page (built once among the development pages) in Debian's chromium: what only a real
# layout shows (run-catalogue.sh photographs them). Writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-$root/views-screens.xml}"
mkdir -p "$(dirname "$out")"

fail_suite() {  # case name, failure
  python3 "$root/tests/e2e/junit.py" write "$out" views-screens "$1" "$2"
  echo "FAILED: $1: $2"
  exit 1
}

[ -x /usr/bin/chromium ] || fail_suite "views in chromium" "/usr/bin/chromium is not installed"
[ -d "$root/frontend/node_modules/playwright-core" ] || fail_suite "views in chromium" "frontend/node_modules is missing (npm ci)"
source "$root/tests/e2e/frontend/dev-pages.sh"
TARNEL_DEV_PAGES="$(dev_pages)" || fail_suite "views in chromium" "the development pages did not build"
export TARNEL_DEV_PAGES
rm -f "$out"
node "$root/tests/e2e/frontend/screens.mjs" "$out"
status=$?
[ -s "$out" ] || fail_suite "views in chromium" "the suite wrote no results"
exit $status
