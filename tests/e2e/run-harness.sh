#!/usr/bin/env bash
# The harness's own suite: the session bus every launcher gets, the refusal of a launcher without
# one, and the runner's end of what a suite leaves running. Gets TARNEL_BUILD_DIR and writes JUnit
# XML to $TARNEL_RESULTS.
exec bash "$(dirname "$0")/window-suite.sh" harness_e2e.py
