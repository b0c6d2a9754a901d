#!/usr/bin/env bash
# Installs the front end's npm packages from the lock file and builds frontend/dist.
set -euo pipefail
source "$(dirname "$0")/node-env.sh"
cd "$(dirname "$0")/../frontend" 2>/dev/null || { echo "no front end yet"; exit 0; }
[ -f package.json ] || { echo "no front end yet"; exit 0; }
ensure_node
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
npm run --silent build
