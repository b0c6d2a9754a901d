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
    -DTARNEL_BUILD_TESTS=OFF -DTARNEL_UNITY=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
}

# The build and the session after it are the longest chain of `make test`: the build runs at a
# higher priority than the suites beside it (where the user may raise it: root, as in CI).
priority=()
[ "$(id -u)" -eq 0 ] && priority=(nice -n -5)
started=$SECONDS
if ! { configure >"$sanitized/configure.log" 2>&1 &&
       timeout 1800 "${priority[@]}" cmake --build "$sanitized" --target tarnel-launcher -j "$(nproc)" >"$sanitized/build.log" 2>&1; }; then
  tail -n 40 "$sanitized/configure.log" "$sanitized/build.log"
  python3 "$here/junit.py" write "$TARNEL_RESULTS" whole-system "sanitizer build" \
    "the sanitizer build failed; see $sanitized/build.log"
  exit 1
fi
echo "sanitizer build: $((SECONDS - started)) s"

exec bash "$here/window-suite.sh" whole_system_e2e.py
