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
  # The lock file pins every package's digest: a copy in npm's cache is as good as the registry's.
  npm ci --prefer-offline --no-audit --no-fund --loglevel=error
fi
# TARNEL_FRONTEND_OUT builds into another folder than frontend/dist.
out="${TARNEL_FRONTEND_OUT:-dist}"
# The same sources and settings give the same page: a build that would change nothing is skipped,
# so that the files (and what embeds them) keep their times.
files_digest() {
  find . \( -path ./node_modules -o -path ./dist \) -prune -o -type f -print0 | sort -z | xargs -0 sha256sum |
    sha256sum | cut -d' ' -f1
}
sources_digest() {
  { env | grep -E '^(VITE_|NODE_ENV=|TARNEL_FRONTEND_KIT=|TARNEL_CURSEFORGE_API_KEY=)' | sort
    echo "$1"
  } | sha256sum | cut -d' ' -f1
}
stamp="node_modules/.cache/tarnel-page-$(printf '%s' "$(realpath -m "$out")" | sha256sum | cut -c1-16)"
files="$(files_digest)"
digest="$(sources_digest "$files")"
if [ -f "$out/index.html" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$digest" ]; then
  echo "front end unchanged: $out"
  exit 0
fi
# `npm run build` is the type check and then vite's build. The type check reads only the sources,
# so a page built again from them with other settings (the release page beside the test-hook one)
# is not checked twice.
checked_stamp="node_modules/.cache/tarnel-typecheck"
if [ "$(cat "$checked_stamp" 2>/dev/null)" != "$files" ]; then
  npm run --silent typecheck
  mkdir -p "$(dirname "$checked_stamp")" && echo "$files" > "$checked_stamp"
fi
npx vite build ${TARNEL_FRONTEND_OUT:+--outDir "$TARNEL_FRONTEND_OUT" --emptyOutDir}
mkdir -p "$(dirname "$stamp")" && echo "$digest" > "$stamp"
