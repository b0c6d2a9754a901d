#!/usr/bin/env bash
# The kill test (tests/crash): the back end killed at random moments while it writes its
# documents, sessions, downloads and cookie jar. Prints its figures ("kill test ...: N kills
# tried, D documents checked, 0 lost, 0 mixed"). Gets TARNEL_BUILD_DIR, writes JUnit XML to
# $TARNEL_RESULTS.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${TARNEL_BUILD_DIR:-$here/../../build}"
results="${TARNEL_RESULTS:-$build/test-results/run-crash.xml}"
mkdir -p "$(dirname "$results")"
exec "$build/tests/crash/test_crash" --gtest_output="xml:$results"
