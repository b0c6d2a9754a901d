#!/usr/bin/env bash
# End-to-end suites of the front end: the browser preview in Debian's chromium (and, when the
# launcher is built, the real window). Writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-$root/frontend-e2e.xml}"
here="$root/tests/e2e/frontend"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

junit() { python3 "$root/tests/e2e/junit.py" "$@"; }
fail_suite() {  # name, message
  junit write "$out" frontend "$1" "$2"
  exit 1
}

if [ ! -f "$root/frontend/dist/index.html" ] || [ ! -d "$root/frontend/node_modules/playwright-core" ]; then
  bash "$root/scripts/build-frontend.sh" || fail_suite "front-end build" "scripts/build-frontend.sh failed"
fi
[ -x /usr/bin/chromium ] || fail_suite "preview in chromium" "/usr/bin/chromium is not installed"

# Screenshots of the kit page in each skin are kept beside the results.
export TARNEL_SCREENSHOTS="$(cd "$(dirname "$out")" && pwd)/screenshots"
mkdir -p "$TARNEL_SCREENSHOTS"

source "$root/scripts/node-env.sh"
ensure_node || fail_suite "preview in chromium" "no Node that meets the front end's engines"
status=0
node "$here/preview.mjs" "$root/frontend/dist" "$work/preview.xml" || status=1
[ -s "$work/preview.xml" ] || fail_suite "preview in chromium" "the preview suite wrote no results"
node "$here/browse.mjs" "$root/frontend/dist" "$work/browse.xml" || status=1
[ -s "$work/browse.xml" ] || fail_suite "browse view in chromium" "the browse suite wrote no results"

# The real window needs the launcher built with this front end, WebKitWebDriver and the shell's
# WebDriver client; without them the case is reported as skipped.
build="${TARNEL_BUILD_DIR:-$root/build}"
if [ -x "$build/tarnel-launcher" ] && [ -x /usr/bin/WebKitWebDriver ] && [ -f "$root/tests/e2e/webdriver.py" ]; then
  bash "$root/tests/e2e/window-suite.sh" frontend/window.py "$build" "$work/window.xml" || status=1
  [ -s "$work/window.xml" ] || { junit write "$work/window.xml" frontend-window "window suite" "no results"; status=1; }
else
  printf '<testsuite name="frontend-window" tests="1" skipped="1"><testcase classname="frontend-window" name="settings of a previous run read back in the window"><skipped message="launcher or WebDriver not available"/></testcase></testsuite>\n' > "$work/window.xml"
fi

junit merge "$out" "$work"/*.xml
exit $status
