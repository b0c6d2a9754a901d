#!/usr/bin/env bash
# The whole launcher window (start-up, play links, settings, updates, window operations)
# in a test-hook build under X with a window manager and fake services. Gets
# TARNEL_BUILD_DIR and writes JUnit XML to $TARNEL_RESULTS.
exec bash "$(dirname "$0")/window-suite.sh" app_e2e.py
