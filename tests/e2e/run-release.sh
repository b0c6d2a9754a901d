#!/usr/bin/env bash
# The launcher as players get it: the release configuration (no test hooks) with the page built
# for it (no kit flag) into the release folder. Checks that its executable holds none of the hook
# names, that its page is the files a release page is made of and holds nothing of the kit page,
# the preview and harness pages under frontend/dev or stand-in screens; and that the test-hook
# build's page (frontend/dist, built by `make backend` with the kit flag) does carry the kit page,
# which shows that the markers looked for are the right ones. Its build runs at a lower priority
# than the suites beside it, which wait on the processor to see their events. Writes JUnit XML to
# $TARNEL_RESULTS.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${TARNEL_RESULTS:-/dev/stdout}"
release="$root/build-release"
page="$release/dist"
mkdir -p "$release"

# Text that only the pages under frontend/dev (and the stand-in screens) put into a bundle.
kit_markers=('__kitProblems' 'Kit navigation')
page_markers=('data-harness-state' 'data-flow-skin' 'placeholder-screen')
markers_in() {  # folder, markers...: prints each marker found in the folder's files
  local folder="$1"; shift
  for marker in "$@"; do grep -rqF -- "$marker" "$folder" && echo "$marker"; done
}

# The release page's files: index.html, its boot script, one script, one style sheet, the map and
# the 36 fonts.
page_files() {
  python3 - "$page" <<'PY'
import os, re, sys
dist = sys.argv[1]
files = sorted(os.path.relpath(os.path.join(d, f), dist) for d, _, fs in os.walk(dist) for f in fs)
fonts = [f for f in files if re.fullmatch(r"assets/(bricolage-grotesque|space-mono)-(latin|latin-ext|vietnamese)-[47]00-normal-[\w-]{8}\.woff2?", f)
         or re.fullmatch(r"assets/bricolage-grotesque-(latin|latin-ext|vietnamese)-[56]00-normal-[\w-]{8}\.woff2?", f)]
boots = [f for f in files if re.fullmatch(r"assets/boot-[\w-]{8}\.js", f)]
scripts = [f for f in files if re.fullmatch(r"assets/index-[\w-]{8}\.js", f)]
sheets = [f for f in files if re.fullmatch(r"assets/index-[\w-]{8}\.css", f)]
maps = [f for f in files if re.fullmatch(r"assets/countries-110m-[\w-]{8}\.json", f)]
if len(files) != 41 or len(fonts) != 36 or len(boots) != 1 or len(scripts) != 1 or len(sheets) != 1 or len(maps) != 1 or "index.html" not in files:
    print(f"{len(files)} files: {files}")
elif "data-kit-skin" in open(os.path.join(dist, scripts[0])).read():
    print("the release script carries the kit page")
PY
}

build="" hooks="the release build failed" page_code="the release build failed" files="the release build failed"
if cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNEL_TEST_HOOKS=OFF \
     -DTARNEL_BUILD_TESTS=OFF -DTARNEL_UNITY=ON -DTARNEL_FRONTEND_DIST="$page" >"$release/build.log" 2>&1 &&
   TARNEL_FRONTEND_KIT=0 TARNEL_FRONTEND_OUT="$page" bash "$root/scripts/build-frontend.sh" "$release" \
     >>"$release/build.log" 2>&1 &&
   nice -n 10 cmake --build "$release" --target tarnel-launcher -j "$(nproc)" >>"$release/build.log" 2>&1; then
  found="$(strings "$release/tarnel-launcher" | grep -E 'TARNEL_TEST|set_test_hooks|CONNECT_TO_LOOPBACK|--page-script' | head -n 3)"
  hooks="${found:+found: $(echo "$found" | tr '\n' ' ')}"
  found="$(markers_in "$page" "${kit_markers[@]}" "${page_markers[@]}" | tr '\n' ' ')"
  page_code="${found:+the release page holds: $found}"
  files="$(page_files)"
else
  tail -n 30 "$release/build.log"
  build="see $release/build.log"
fi
kit="no test-hook page in $root/frontend/dist"
if [ -f "$root/frontend/dist/index.html" ]; then
  found="$(markers_in "$root/frontend/dist" "${kit_markers[@]}" | wc -l)"
  kit=""
  [ "$found" -eq "${#kit_markers[@]}" ] || kit="the test-hook page holds $found of the ${#kit_markers[@]} kit markers"
fi
python3 "$root/tests/e2e/junit.py" write "$out" release "release build succeeds" "$build" \
  "release executable holds no test hook" "$hooks" \
  "the release page holds no kit, preview, harness or stand-in code" "$page_code" \
  "the release page is index.html, its boot script, one script, one style sheet, the map and 36 fonts" "$files" \
  "the test-hook page carries the kit page" "$kit"
