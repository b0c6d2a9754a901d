#!/usr/bin/env bash
# Sourced by the chromium suites: `dev_pages` prints the folder of the built development pages
# (<build>/dev-pages), building them first when a front-end source is newer than the last build.
# The suites run side by side; a lock lets one of them build while the others wait for it.
dev_pages() {
  local root build out stamp
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
  build="${TARNEL_BUILD_DIR:-$root/build}"
  out="$build/dev-pages"
  stamp="$out/.built"
  mkdir -p "$build"
  (
    flock 9
    if [ ! -e "$stamp" ] || [ -n "$(find "$root/frontend/src" "$root/frontend/dev" "$root/frontend/harness" \
          "$root/frontend/screens.html" "$root/frontend/vite.config.ts" -newer "$stamp" -print -quit)" ]; then
      (cd "$root/frontend" && node "$root/tests/e2e/frontend/build_dev_pages.mjs" "$out") >&2 && touch "$stamp"
    fi
  ) 9>"$build/dev-pages.lock" || return 1
  [ -e "$stamp" ] && echo "$out"
}
