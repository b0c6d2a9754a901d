#!/usr/bin/env bash
# One long session in the real window of a sanitizer build (AddressSanitizer and
# UndefinedBehaviorSanitizer, test hooks on) against the fake services: sign-in, browse, a
# members-only link, Fabric and Forge games, an update and "Remove all data", with no sanitizer
# report. Builds the launcher alone into its own folder (TARNEL_SANITIZE_BUILD_DIR, build-asan/
# by default) with the front end of the normal build. Gets TARNEL_BUILD_DIR (for the update
# signer) and writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
export TARNEL_BUILD_DIR="${TARNEL_BUILD_DIR:-$root/build}"
export TARNEL_RESULTS="${TARNEL_RESULTS:-$TARNEL_BUILD_DIR/test-results/run-whole-system.xml}"
export TARNEL_SANITIZE_BUILD_DIR="${TARNEL_SANITIZE_BUILD_DIR:-$root/build-asan}"
sanitized="$TARNEL_SANITIZE_BUILD_DIR"
mkdir -p "$(dirname "$TARNEL_RESULTS")" "$sanitized"

configure() {
  # Once configured, ninja runs cmake again by itself when a CMake file changes (a configure on
  # every run would rewrite the generated window icon and rebuild what includes it).
  grep -q '^TARNEL_SANITIZE:BOOL=ON' "$sanitized/CMakeCache.txt" 2>/dev/null && return 0
  cmake -S "$root" -B "$sanitized" -G Ninja -DTARNEL_TEST_HOOKS=ON -DTARNEL_SANITIZE=ON \
    -DTARNEL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
}

started=$SECONDS
if ! { configure >"$sanitized/configure.log" 2>&1 &&
       timeout 1800 cmake --build "$sanitized" --target tarnel-launcher -j "$(nproc)" >"$sanitized/build.log" 2>&1; }; then
  tail -n 40 "$sanitized/configure.log" "$sanitized/build.log"
  python3 - "$TARNEL_RESULTS" "$sanitized" <<'PY'
import sys, xml.etree.ElementTree as ET
suite = ET.Element("testsuite", name="whole-system", tests="1", failures="1")
case = ET.SubElement(suite, "testcase", classname="e2e.whole-system", name="sanitizer build")
ET.SubElement(case, "failure", message="the sanitizer build failed; see " + sys.argv[2] + "/build.log")
ET.ElementTree(suite).write(sys.argv[1], encoding="utf-8", xml_declaration=True)
PY
  exit 1
fi
echo "sanitizer build: $((SECONDS - started)) s"

export WEBKIT_DISABLE_COMPOSITING_MODE=1
if [ -n "${DISPLAY:-}" ] && [ -z "${TARNEL_E2E_XVFB:-}" ]; then
  exec timeout 900 python3 "$here/whole_system_e2e.py"
fi
exec timeout 900 xvfb-run -a -s "-screen 0 1400x900x24" python3 "$here/whole_system_e2e.py"
