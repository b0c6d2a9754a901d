#!/usr/bin/env bash
# The launch road in the real window of a test-hook build against the fake world: sign-in, confirm,
# launching, playing with the fake game's live log, Stop, a crash, Cancel during the downloads, a
# second launch, Fabric and Forge loadouts, a digest mismatch. Gets TARNEL_BUILD_DIR and writes
# JUnit XML to $TARNEL_RESULTS; pictures go to screenshots/launch-window/ beside it.
exec bash "$(dirname "$0")/window-suite.sh" launch_window_e2e.py
