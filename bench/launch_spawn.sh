#!/usr/bin/env bash
# Play to spawn for an installed vanilla instance through the real pipeline and back end, beside
# `find` listing the instance's files. Needs a test-hook build (make backend) and a JDK.
#   bash bench/launch_spawn.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
source "$root/scripts/node-env.sh"
ensure_node
cd "$root/frontend"
TARNEL_BUILD_DIR="$build" TARNEL_BENCH_ROUNDS="${2:-7}" \
  npx vitest run --config ../bench/vitest.bench.config.ts --reporter=verbose launch_spawn 2>&1 \
  | sed 's/\x1b\[[0-9;]*m//g' | grep -E '^(world built|installed in|round|Play to spawn|find -type|ratio)|Error|FAIL'
