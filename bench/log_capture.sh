#!/usr/bin/env bash
# Usage: bench/log_capture.sh [build dir] [lines]
# Builds the bench and its writer in the given build folder and prints the capture ratio.
set -euo pipefail
BUILD_DIR="${1:-build}"
LINES="${2:-1000000}"
cmake --build "$BUILD_DIR" --target bench_log_capture bench_log_capture_writer >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$BUILD_DIR/tests/launch/bench_log_capture" "$BUILD_DIR/tests/launch/bench_log_capture_writer" "$scratch" "$LINES"
