#!/usr/bin/env bash
# End-to-end suites of the front end: the browser preview in Debian's chromium (and, when the
# launcher is built, the real window). Writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-$root/frontend-e2e.xml}"
here="$root/tests/e2e/frontend"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail_suite() {  # name, message
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="frontend" tests="1" failures="1"><testcase classname="frontend" name="%s"><failure message="%s"/></testcase></testsuite>\n' "$1" "$2" > "$out"
  echo "FAILED: $1: $2"
  exit 1
}

if [ ! -f "$root/frontend/dist/index.html" ] || [ ! -d "$root/frontend/node_modules/playwright-core" ]; then
  bash "$root/scripts/build-frontend.sh" || fail_suite "front-end build" "scripts/build-frontend.sh failed"
fi
[ -x /usr/bin/chromium ] || fail_suite "preview in chromium" "/usr/bin/chromium is not installed"

source "$root/scripts/node-env.sh"
ensure_node || fail_suite "preview in chromium" "no Node that meets the front end's engines"
status=0
timeout 300 node "$here/preview.mjs" "$root/frontend/dist" "$work/preview.xml" || status=1
[ -s "$work/preview.xml" ] || fail_suite "preview in chromium" "the preview suite wrote no results"

# The real window needs the launcher built with this front end, WebKitWebDriver and the shell's
# WebDriver client; without them the case is reported as skipped.
build="${TARNEL_BUILD_DIR:-$root/build}"
if [ -x "$build/tarnel-launcher" ] && [ -x /usr/bin/WebKitWebDriver ] && [ -f "$root/tests/e2e/webdriver.py" ]; then
  if [ -n "${DISPLAY:-}" ]; then
    timeout 300 python3 "$here/window.py" "$build" "$work/window.xml" || status=1
  else
    timeout 300 xvfb-run -a python3 "$here/window.py" "$build" "$work/window.xml" || status=1
  fi
  [ -s "$work/window.xml" ] || { echo "FAILED: the window suite wrote no results"; \
    printf '<testsuite name="frontend-window" tests="1" failures="1"><testcase classname="frontend-window" name="window suite"><failure message="no results"/></testcase></testsuite>\n' > "$work/window.xml"; status=1; }
else
  printf '<testsuite name="frontend-window" tests="1" skipped="1"><testcase classname="frontend-window" name="settings of a previous run read back in the window"><skipped message="launcher or WebDriver not available"/></testcase></testsuite>\n' > "$work/window.xml"
fi

python3 - "$out" "$work"/*.xml <<'PY'
import sys, xml.etree.ElementTree as ET
merged = ET.Element("testsuites")
for name in sys.argv[2:]:
    merged.append(ET.parse(name).getroot())
ET.ElementTree(merged).write(sys.argv[1], encoding="UTF-8", xml_declaration=True)
PY
exit $status
