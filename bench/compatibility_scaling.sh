#!/usr/bin/env bash
# The compatibility engine over 1,000 / 10,000 / 100,000 mods against a stub catalogue; see
# compatibility_scaling.bench.ts.
#   bash bench/compatibility_scaling.sh [ROUNDS] [SIZES, comma-separated]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/node-env.sh"
ensure_node
cd "$root/frontend"
TARNEL_BENCH_ROUNDS="${1:-3}" TARNEL_BENCH_SIZES="${2:-1000,10000,100000}" \
  npx vitest run --config ../bench/vitest.bench.config.ts --reporter=verbose compatibility_scaling 2>&1 \
  | sed 's/\x1b\[[0-9;]*m//g' | grep -E '^(load|[0-9]+ mods)|Error|FAIL'
