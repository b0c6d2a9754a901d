#!/usr/bin/env bash
# Judging a 150-mod pack through the real fetch bridge against the fake Modrinth; see compatibility.mjs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec node "$here/compatibility.mjs" "${1:-$here/../build}" "${2:-5}"
