#!/usr/bin/env python3
"""Prints "passed failed" for a JUnit XML file; a missing or unreadable file counts one failure."""
import sys
import xml.etree.ElementTree as ET

path = sys.argv[1]
try:
    root = ET.parse(path).getroot()
except Exception:
    print("0 1")
    sys.exit(0)
passed = failed = 0
for case in root.iter("testcase"):
    status = case.get("status", "")
    if case.find("skipped") is not None or status in ("notrun", "disabled"):
        continue
    if case.find("failure") is not None or case.find("error") is not None or status == "fail":
        failed += 1
    else:
        passed += 1
print(passed, failed)
