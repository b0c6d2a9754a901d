#!/usr/bin/env bash
# Runs every suite (C++ through ctest, front end through Vitest, end-to-end) and ends with
# one line "N passed, N failed" that counts every test that ran.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-build}" && pwd)"
results="$build/test-results"
rm -rf "$results" && mkdir -p "$results"
passed=0
failed=0
# Vitest and the end-to-end suites' node steps run with the Node the front end was built with.
source "$root/scripts/node-env.sh"
ensure_node || true

add_counts() {  # file with "passed failed"
  read -r p f < "$1" || true
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
}

echo "== C++ tests (ctest)"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --output-junit "$results/ctest.xml" --timeout 600) || true
python3 "$root/scripts/count-junit.py" "$results/ctest.xml" > "$results/ctest.counts"
add_counts "$results/ctest.counts"

if [ -f "$root/frontend/package.json" ]; then
  echo "== front-end tests (vitest)"
  (cd "$root/frontend" && TARNEL_BUILD_DIR="$build" npx vitest run --reporter=default --reporter=junit --outputFile.junit="$results/vitest.xml") || true
  python3 "$root/scripts/count-junit.py" "$results/vitest.xml" > "$results/vitest.counts"
  add_counts "$results/vitest.counts"
fi

for suite in "$root"/tests/e2e/run-*.sh; do
  [ -f "$suite" ] || continue
  name="$(basename "$suite" .sh)"
  echo "== end-to-end: $name"
  TARNEL_BUILD_DIR="$build" TARNEL_RESULTS="$results/$name.xml" bash "$suite" || true
  python3 "$root/scripts/count-junit.py" "$results/$name.xml" > "$results/$name.counts"
  add_counts "$results/$name.counts"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
