#!/usr/bin/env bash
# Screenshots of the library and server views (and the add-mods dialog) in every skin, through
# the views' harness page in Debian's chromium. Writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-$root/views-screens.xml}"
shots="$(mkdir -p "$(dirname "$out")" && cd "$(dirname "$out")" && pwd)/screenshots/library-server"

result() {  # failure message or empty
  python3 "$root/tests/e2e/junit.py" write "$out" views-screens "library and server views in every skin" "$1"
  exit
}

[ -x /usr/bin/chromium ] || result "/usr/bin/chromium is not installed"
[ -d "$root/frontend/node_modules/playwright-core" ] || result "frontend/node_modules is missing (npm ci)"
node "$root/tests/e2e/frontend/screens.mjs" "$shots" || result "the views' page failed (see the log)"
result ""
