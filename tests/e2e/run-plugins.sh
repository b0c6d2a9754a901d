#!/usr/bin/env bash
# The shell plugins end to end (fetch bridge, play-link hand-over, menu key, restart, updates):
# the real launcher (a test-hook build) under X with fake services on loopback. Gets
# TARNEL_BUILD_DIR and writes JUnit XML to $TARNEL_RESULTS.
exec bash "$(dirname "$0")/window-suite.sh" plugins_e2e.py
