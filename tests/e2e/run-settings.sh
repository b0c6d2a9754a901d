#!/usr/bin/env bash
# The build settings are set once: a build folder configured with another home origin, Microsoft
# client id and CurseForge key carries them in the back end's generated settings and in the page
# built for it (scripts/build-frontend.sh with that folder). Writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-/dev/stdout}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
origin="https://home.settings-check.example"
client="0f0e0d0c-0b0a-0908-0706-050403020100"
key='$2a$10$settings.check/key'

back="" page=""
if cmake -S "$root" -B "$work/build" -G Ninja -DTARNEL_BUILD_TESTS=OFF -DTARNEL_HOME_ORIGIN="$origin" \
     -DTARNEL_MS_CLIENT_ID="$client" -DTARNEL_CURSEFORGE_API_KEY="$key" >"$work/configure.log" 2>&1; then
  header="$work/build/generated/config/build_settings.hpp"
  grep -qF "home_origin = \"$origin\"" "$header" && grep -qF "microsoft_client_id = \"$client\"" "$header" \
    || back="the back end's settings are not the configured ones: $(tr '\n' ' ' < "$header")"
  if TARNEL_FRONTEND_OUT="$work/dist" bash "$root/scripts/build-frontend.sh" "$work/build" >"$work/page.log" 2>&1; then
    script="$(ls "$work"/dist/assets/index-*.js)"
    for value in "$origin" "$client" "$key"; do
      grep -qF "$value" "$script" || page="${page}the page does not carry $value; "
    done
  else
    page="the page's build failed: $(tail -n 5 "$work/page.log" | tr '\n' ' ')"
  fi
else
  back="the configure failed: $(tail -n 5 "$work/configure.log" | tr '\n' ' ')"
  page="not built"
fi
python3 "$root/tests/e2e/junit.py" write "$out" settings \
  "a build configured with another home origin and client id has them in its back end" "$back" \
  "the page built for that build folder has its home origin, client id and CurseForge key" "$page"
