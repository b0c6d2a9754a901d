#!/usr/bin/env bash
# The kill test (tests/crash): the back end killed at random moments while it writes its
# documents, sessions, downloads and cookie jar. Prints its figures ("kill test ...: N kills
# tried, D documents checked, 0 lost, 0 mixed"). Its cases wait on the disk rather than the
# processor, so each runs in a process of its own, all at once. Gets TARNEL_BUILD_DIR, writes
# JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${TARNEL_BUILD_DIR:-$here/../../build}"
results="${TARNEL_RESULTS:-$build/test-results/run-crash.xml}"
program="$build/tests/crash/test_crash"
parts="$(mktemp -d)"
trap 'rm -rf "$parts"' EXIT
mkdir -p "$(dirname "$results")"

# "Suite.\n  Case\n" lines of --gtest_list_tests, as Suite.Case names.
cases="$("$program" --gtest_list_tests | awk '/^[^ ]/ {suite = $1; next} {print suite $1}')"
if [ -z "$cases" ]; then
  python3 "$here/junit.py" write "$results" crash "the kill test lists its cases" "$program listed none"
  exit 1
fi
for name in $cases; do
  "$program" --gtest_filter="$name" --gtest_output="xml:$parts/$name.xml" > "$parts/$name.log" 2>&1 &
done
wait
status=0 written=()
for name in $cases; do
  echo "---- $name"; cat "$parts/$name.log"
  if [ -s "$parts/$name.xml" ]; then
    written+=("$parts/$name.xml")
  else
    python3 "$here/junit.py" write "$parts/$name.missing.xml" crash "$name" \
      "it ended without writing its results (see its output above)"
    written+=("$parts/$name.missing.xml")
    status=1
  fi
done
python3 "$here/junit.py" merge "$results" "${written[@]}"
exit "$status"
