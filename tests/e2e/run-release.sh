#!/usr/bin/env bash
# Builds the release configuration (no test hooks) and checks that its executable holds none
# of the hook names. Writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-/dev/stdout}"
release="$root/build-release"

build="" hooks="the release build failed"
mkdir -p "$release"
if cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_TEST_HOOKS=OFF \
     -DTARNEL_BUILD_TESTS=OFF >"$release/build.log" 2>&1 &&
   cmake --build "$release" --target tarnel-launcher -j "$(nproc)" >>"$release/build.log" 2>&1; then
  found="$(strings "$release/tarnel-launcher" | grep -E 'TARNEL_TEST|set_test_hooks|CONNECT_TO_LOOPBACK|--page-script' | head -n 3)"
  hooks="${found:+found: $(echo "$found" | tr '\n' ' ')}"
else
  tail -n 30 "$release/build.log"
  build="see $release/build.log"
fi
python3 "$root/tests/e2e/junit.py" write "$out" release "release build succeeds" "$build" \
  "release executable holds no test hook" "$hooks"
