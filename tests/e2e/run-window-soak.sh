#!/usr/bin/env bash
# The window through a long session in the real window of a test-hook build: the answers soak
# (with WebDriver and without), 20 game starts and stops, a game's output flood, calls that cannot
# be read, a stalled secret service. Gets TARNEL_BUILD_DIR and writes JUnit XML to $TARNEL_RESULTS.
exec bash "$(dirname "$0")/window-suite.sh" window_soak_e2e.py
