#!/usr/bin/env bash
# The globe's frame time with 500 servers and the script's size with and without the map; see globe.mjs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec node "$here/globe.mjs" "${1:-$here/../frontend/dist}" "${2:-4}" "${3:-5}"
