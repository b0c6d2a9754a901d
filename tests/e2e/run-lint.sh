#!/usr/bin/env bash
# ESLint over the front end: one JUnit case per linted file. Writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-/dev/stdout}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cd "$root/frontend" || exit 1
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
npx eslint . --format json --output-file "$work/eslint.json"
status=$?

python3 - "$work/eslint.json" "$out" "$root/frontend" "$status" <<'PY'
import json, os, sys
from xml.sax.saxutils import escape, quoteattr

report, out, base, status = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
try:
    files = json.load(open(report))
except (OSError, ValueError):
    files = None
rows = []
if files is None:
    rows.append(("eslint", f"eslint ended with {status} and wrote no report"))
else:
    for entry in files:
        name = os.path.relpath(entry["filePath"], base)
        problems = [m for m in entry["messages"] if m.get("severity", 0) >= 2]
        text = "\n".join(f"{name}:{m.get('line', 0)}:{m.get('column', 0)} {m['message']} ({m.get('ruleId')})"
                         for m in problems)
        rows.append((name, text or None))
        if text:
            print(f"FAILED: {text}")
    if not files:
        rows.append(("eslint", "no file was linted"))
failures = sum(1 for _, f in rows if f)
with open(out, "w") as xml:
    xml.write('<?xml version="1.0" encoding="UTF-8"?>\n')
    xml.write(f'<testsuite name="lint" tests="{len(rows)}" failures="{failures}">\n')
    for name, failure in rows:
        head = f'  <testcase classname="lint" name={quoteattr(name)}'
        if failure:
            xml.write(f'{head}><failure message={quoteattr(failure.splitlines()[0])}>{escape(failure)}</failure></testcase>\n')
        else:
            xml.write(f"{head}/>\n")
    xml.write("</testsuite>\n")
print(f"{len(rows) - failures} passed, {failures} failed (lint)")
sys.exit(1 if failures else 0)
PY
