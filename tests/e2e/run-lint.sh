#!/usr/bin/env bash
# ESLint over the front end: one JUnit case for the tool, failing with every problem it reports.
# Writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-/dev/stdout}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cd "$root/frontend" || exit 1
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
npx eslint . --format json --output-file "$work/eslint.json"
status=$?

problems="$(python3 - "$work/eslint.json" "$root/frontend" "$status" <<'PY'
import json, os, sys
report, base, status = sys.argv[1], sys.argv[2], int(sys.argv[3])
try:
    files = json.load(open(report))
except (OSError, ValueError):
    sys.exit(print(f"eslint ended with {status} and wrote no report"))
if not files:
    sys.exit(print("no file was linted"))
for entry in files:
    name = os.path.relpath(entry["filePath"], base)
    for m in entry["messages"]:
        if m.get("severity", 0) >= 2:
            print(f"{name}:{m.get('line', 0)}:{m.get('column', 0)} {m['message']} ({m.get('ruleId')})")
PY
)"
python3 "$root/tests/e2e/junit.py" write "$out" lint "eslint: no problem in the front end's files" "$problems"
