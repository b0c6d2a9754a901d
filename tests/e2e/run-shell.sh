#!/usr/bin/env bash
# The shell's end-to-end suite: the real launcher (a test-hook build) under X, driven through
# WebKitWebDriver. Gets TARNEL_BUILD_DIR and writes JUnit XML to $TARNEL_RESULTS.
exec bash "$(dirname "$0")/window-suite.sh" shell_e2e.py
