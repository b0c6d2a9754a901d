#!/usr/bin/env bash
# Started by WebKitWebDriver in place of the launcher: runs it and writes its exit status to
# $TARNEL_E2E_EXIT_FILE, so a suite can check how the process ended.
"$TARNEL_E2E_LAUNCHER" "$@"
status=$?
echo "$status" > "$TARNEL_E2E_EXIT_FILE"
exit "$status"
