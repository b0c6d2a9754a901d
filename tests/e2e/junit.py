#!/usr/bin/env python3
"""The JUnit XML files of the test run, written, merged and counted in one place.

From Python:  junit.write(path, "suite", [(name, seconds, failure_or_None), ...])
From a shell: python3 junit.py write OUT SUITE NAME FAILURE [NAME FAILURE ...]   (FAILURE "" passes)
              python3 junit.py merge OUT IN...
              python3 junit.py count FILE      prints "passed failed"; an unreadable file is one failure
"""

import sys
import xml.etree.ElementTree as ET
import xml.sax.saxutils as xml


def write(path, suite, rows):
    """`rows` are (name, seconds, failure): failure is None for a passed case, else its text."""
    failures = sum(1 for _, _, failure in rows if failure)
    with open(path, "w") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        out.write(f"<testsuite name={xml.quoteattr(suite)} tests=\"{len(rows)}\" failures=\"{failures}\">\n")
        for name, seconds, failure in rows:
            out.write(f"  <testcase classname={xml.quoteattr('e2e.' + suite)} name={xml.quoteattr(name)}"
                      f" time=\"{seconds or 0:.3f}\"")
            if failure:
                first = failure.strip().splitlines()[-1] if failure.strip() else failure
                out.write(f">\n    <failure message={xml.quoteattr(first)}>{xml.escape(failure)}</failure>\n"
                          "  </testcase>\n")
            else:
                out.write("/>\n")
        out.write("</testsuite>\n")
    return failures


def merge(path, parts):
    merged = ET.Element("testsuites")
    for part in parts:
        merged.append(ET.parse(part).getroot())
    ET.ElementTree(merged).write(path, encoding="UTF-8", xml_declaration=True)


def count(path):
    """(passed, failed) of a JUnit file; skipped cases count neither way."""
    try:
        root = ET.parse(path).getroot()
    except Exception:
        return 0, 1
    passed = failed = 0
    for case in root.iter("testcase"):
        status = case.get("status", "")
        if case.find("skipped") is not None or status in ("notrun", "disabled"):
            continue
        if case.find("failure") is not None or case.find("error") is not None or status == "fail":
            failed += 1
        else:
            passed += 1
    return passed, failed


def main(argv):
    command, *rest = argv
    if command == "write":
        out, suite, *pairs = rest
        rows = [(pairs[i], 0, pairs[i + 1] or None) for i in range(0, len(pairs), 2)]
        for name, _, failure in rows:
            print(f"FAILED: {name}: {failure}" if failure else f"ok: {name}")
        return 1 if write(out, suite, rows) else 0
    if command == "merge":
        merge(rest[0], rest[1:])
        return 0
    if command == "count":
        print(*count(rest[0]))
        return 0
    raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
