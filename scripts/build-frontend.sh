#!/usr/bin/env bash
# Installs the front end's npm packages from the lock file and builds frontend/dist.
# With a CMake build folder, `build-frontend.sh build`, the page gets that build's settings (its
# frontend-settings.env: the home origin, the Microsoft client id, the CurseForge key), so that the
# page and the back end of one build talk to the same services.
set -euo pipefail
source "$(dirname "$0")/node-env.sh"
if [ -n "${1:-}" ]; then
  settings="$(cd "$1" && pwd)/frontend-settings.env"
  [ -f "$settings" ] || { echo "no $settings: configure the build folder first"; exit 1; }
  while IFS='=' read -r key value; do
    [ -n "$key" ] && export "$key=$value"
  done < "$settings"
fi
cd "$(dirname "$0")/../frontend" 2>/dev/null || { echo "no front end yet"; exit 0; }
[ -f package.json ] || { echo "no front end yet"; exit 0; }
ensure_node
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
# TARNEL_FRONTEND_OUT builds into another folder than frontend/dist.
npm run --silent build -- ${TARNEL_FRONTEND_OUT:+--outDir "$TARNEL_FRONTEND_OUT" --emptyOutDir}
