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

# A release build's front end: the same 40 files (the map beside the script), and no kit page in its script.
release_dist="$work/release-dist"
if (cd "$root/frontend" && env -u TARNEL_FRONTEND_KIT npx vite build --outDir "$release_dist" --emptyOutDir \
      --logLevel error >"$work/release-build.log" 2>&1); then
  problem="$(python3 - "$release_dist" <<'PY'
import os, re, sys
dist = sys.argv[1]
files = sorted(os.path.relpath(os.path.join(d, f), dist) for d, _, fs in os.walk(dist) for f in fs)
fonts = [f for f in files if re.fullmatch(r"assets/(bricolage-grotesque|space-mono)-(latin|latin-ext|vietnamese)-[47]00-normal-[\w-]{8}\.woff2?", f)
         or re.fullmatch(r"assets/bricolage-grotesque-(latin|latin-ext|vietnamese)-[56]00-normal-[\w-]{8}\.woff2?", f)]
scripts = [f for f in files if re.fullmatch(r"assets/index-[\w-]{8}\.js", f)]
sheets = [f for f in files if re.fullmatch(r"assets/index-[\w-]{8}\.css", f)]
maps = [f for f in files if re.fullmatch(r"assets/countries-110m-[\w-]{8}\.json", f)]
if len(files) != 40 or len(fonts) != 36 or len(scripts) != 1 or len(sheets) != 1 or len(maps) != 1 or "index.html" not in files:
    print(f"{len(files)} files: {files}")
elif "data-kit-skin" in open(os.path.join(dist, scripts[0])).read():
    print("the release script carries the kit page")
PY
)"
else
  problem="vite build failed: $(tail -n 5 "$work/release-build.log" | tr '\n"<>&' '     ')"
fi
junit write "$work/release.xml" frontend-release \
  "a release front end is index.html, one script, one style sheet, the map and 36 fonts, without the kit page" \
  "$problem" || status=1
junit merge "$out" "$work"/*.xml
exit $status
