#!/usr/bin/env bash
# The repository is whole by itself: every fixture is named in tests/fixtures/README.md, and no
# build, test, benchmark or script file reaches a folder beside the repository.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for file in "$root"/tests/fixtures/*; do
  name="$(basename "$file")"
  [ "$name" = README.md ] && continue
  grep -q "^| $name | [^|]*[^ |][^|]* |" "$root/tests/fixtures/README.md" || fail "tests/fixtures/README.md names no source for $name"
done

# Paths that leave the repository: the folder beside it, or an absolute path into this machine.
outside='\.\./shared|/work/|SOURCE_DIR}/\.\.([/"]|$)'
while IFS= read -r hit; do
  fail "reaches outside the repository: $hit"
done < <(cd "$root" && grep -rnE "$outside" CMakeLists.txt Makefile scripts bench tests src frontend/src frontend/dev frontend/*.ts frontend/*.json \
  --exclude-dir=node_modules --exclude-dir=fixtures --exclude=package-lock.json --exclude="$(basename "$0")" 2>/dev/null)

[ "$failures" -eq 0 ] && echo "PASS"
[ "$failures" -eq 0 ]
