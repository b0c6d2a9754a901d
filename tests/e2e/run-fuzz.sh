#!/usr/bin/env bash
# The libFuzzer targets of tests/fuzz: built with clang and the sanitizers into their own build
# folder (at a lower priority than the suites beside it, which wait on the processor to see their
# events), then each run for FUZZ_SECONDS (15 by default; `make fuzz` runs longer). Gets
# TARNEL_BUILD_DIR and writes JUnit XML (one case per target) to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
fuzz_build="${TARNEL_FUZZ_BUILD_DIR:-$root/build-fuzz}"
results="${TARNEL_RESULTS:-$fuzz_build/fuzz-results.xml}"
mkdir -p "$(dirname "$results")" "$fuzz_build"

# Batches of 8: larger ones save the fuzz build no compiler time, and its few sources would then
# make one long compile.
if ! { cmake -S "$root/tests/fuzz" -B "$fuzz_build" -G Ninja -DTARNEL_UNITY=ON -DTARNEL_UNITY_BATCH=8 \
         >"$fuzz_build/configure.log" 2>&1 &&
       nice -n 10 cmake --build "$fuzz_build" -j "$(nproc)" >"$fuzz_build/build.log" 2>&1; }; then
  tail -n 40 "$fuzz_build/configure.log" "$fuzz_build/build.log"
  python3 "$root/tests/e2e/junit.py" write "$results" fuzz build \
    "the fuzz targets did not build; see $fuzz_build/build.log"
  exit 1
fi

exec python3 "$root/tests/fuzz/run.py" "$fuzz_build" "$results" --seconds "${FUZZ_SECONDS:-15}" \
  --jobs "${FUZZ_JOBS:-$(nproc)}"
