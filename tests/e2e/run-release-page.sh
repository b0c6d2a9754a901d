#!/usr/bin/env bash
# The page a release carries: built without the kit flag it holds nothing of the kit page, the
# preview and harness pages or stand-in screens; built with the flag the kit page is there, which
# shows that the markers looked for are the right ones. Writes JUnit XML to $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-/dev/stdout}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$root/scripts/node-env.sh"
ensure_node >/dev/null || true
cd "$root/frontend" || exit 1
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error

# Text that only the pages under frontend/dev (and the stand-in screens) put into a bundle.
kit_markers=('__kitProblems' 'Kit navigation')
page_markers=('data-harness-state' 'data-flow-skin' 'placeholder-screen')

build_page() {  # out folder, kit flag (0 or 1)
  env TARNEL_FRONTEND_KIT="$2" npx vite build --outDir "$1" --emptyOutDir --logLevel error >"$1.log" 2>&1 ||
    { echo "the build failed: $(tail -n 5 "$1.log")"; return 1; }
}
markers_in() {  # folder, markers...: prints each marker found in the folder's files
  local folder="$1"; shift
  for marker in "$@"; do grep -rqF -- "$marker" "$folder" && echo "$marker"; done
}

release="" kit=""
if build_page "$work/release" 0 >"$work/release.why"; then
  found="$(markers_in "$work/release" "${kit_markers[@]}" "${page_markers[@]}" | tr '\n' ' ')"
  release="${found:+the release page holds: $found}"
else
  release="$(cat "$work/release.why")"
fi
if build_page "$work/kit" 1 >"$work/kit.why"; then
  found="$(markers_in "$work/kit" "${kit_markers[@]}" | wc -l)"
  [ "$found" -eq "${#kit_markers[@]}" ] || kit="the kit build holds $found of the ${#kit_markers[@]} kit markers"
else
  kit="$(cat "$work/kit.why")"
fi
python3 "$root/tests/e2e/junit.py" write "$out" release-page \
  "the release page holds no kit, preview, harness or stand-in code" "$release" \
  "the test-hook page carries the kit page" "$kit"
[ -z "$release$kit" ]
