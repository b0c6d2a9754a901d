#!/usr/bin/env bash
# Browse, globe, server panel, library and server view in the real window of a test-hook build
# under X with a window manager, signed in, against the fake directory and launch world. Gets
# TARNEL_BUILD_DIR and writes JUnit XML to $TARNEL_RESULTS.
exec bash "$(dirname "$0")/window-suite.sh" views_window_e2e.py
