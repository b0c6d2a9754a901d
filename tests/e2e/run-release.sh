#!/usr/bin/env bash
# Builds the release configuration (no test hooks) and checks that its executable holds none
# of the hook names. Writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-/dev/stdout}"
release="$root/build-release"

cases=()
record() {  # name, failure message or empty
  if [ -z "$2" ]; then
    cases+=("<testcase classname=\"release\" name=\"$1\"/>")
  else
    cases+=("<testcase classname=\"release\" name=\"$1\"><failure message=\"$2\"/></testcase>")
    echo "FAILED: $1: $2"
  fi
}

mkdir -p "$release"
if cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_TEST_HOOKS=OFF \
     -DTARNEL_BUILD_TESTS=OFF >"$release/build.log" 2>&1 &&
   cmake --build "$release" --target tarnel-launcher -j "$(nproc)" >>"$release/build.log" 2>&1; then
  record "release build succeeds" ""
  found="$(strings "$release/tarnel-launcher" | grep -E 'TARNEL_TEST|set_test_hooks|CONNECT_TO_LOOPBACK' | head -n 3)"
  if [ -z "$found" ]; then
    record "release executable holds no test hook" ""
  else
    record "release executable holds no test hook" "found: $(echo "$found" | tr '\n"<>&' '    ')"
  fi
else
  tail -n 30 "$release/build.log"
  record "release build succeeds" "see $release/build.log"
fi

{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo "<testsuite name=\"release\" tests=\"${#cases[@]}\">"
  printf '%s\n' "${cases[@]}"
  echo '</testsuite>'
} > "$out"
