#!/usr/bin/env bash
# Screenshots of the library and server views (and the add-mods dialog) in every skin, through
# the views' harness page in Debian's chromium. Writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-$root/views-screens.xml}"
shots="$(mkdir -p "$(dirname "$out")" && cd "$(dirname "$out")" && pwd)/screenshots/library-server"

result() {  # failure message or empty
  if [ -z "$1" ]; then
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="views-screens" tests="1" failures="0"><testcase classname="views-screens" name="library and server views in every skin"/></testsuite>\n' > "$out"
  else
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="views-screens" tests="1" failures="1"><testcase classname="views-screens" name="library and server views in every skin"><failure message="%s"/></testcase></testsuite>\n' "$1" > "$out"
    echo "FAILED: $1"
    exit 1
  fi
}

[ -x /usr/bin/chromium ] || result "/usr/bin/chromium is not installed"
[ -d "$root/frontend/node_modules/playwright-core" ] || result "frontend/node_modules is missing (npm ci)"
timeout 300 node "$root/tests/e2e/frontend/screens.mjs" "$shots" || result "the views' page failed (see the log)"
result ""
