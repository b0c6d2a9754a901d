#!/usr/bin/env bash
# Builds a configured build folder: its page (scripts/build-frontend.sh) and, at the same time,
# every object file that does not embed the page, since installing and building the page leaves
# the processor mostly idle; then the rest (the embedded page and the links).
# Usage: build-backend.sh <build folder> <jobs>
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1" jobs="$2"

bash "$here/build-frontend.sh" "$build" &
page=$!
# The object files that need nothing of the page (the page's table and whatever waits for it).
independent_objects() {
  local object
  for object in $(ninja -C "$build" -t targets all | awk -F': ' '$1 ~ /\.o$/ {print $1}'); do
    case "$(ninja -C "$build" -t inputs "$object")" in *embedded_assets*) ;; *) echo "$object" ;; esac
  done
}
mapfile -t objects < <(independent_objects)
objects_status=0
if [ "${#objects[@]}" -gt 0 ]; then
  ninja -C "$build" -j "$jobs" "${objects[@]}" || objects_status=$?
fi
wait "$page" || { echo "the front end did not build"; exit 1; }
[ "$objects_status" -eq 0 ] || exit "$objects_status"
exec cmake --build "$build" -j "$jobs"
