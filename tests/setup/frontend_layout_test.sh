#!/usr/bin/env bash
# The front end's import check passes on frontend/src and fails on a copy with wrong imports planted.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
frontend="$here/../../frontend"
check="$here/frontend_layout_check.py"

python3 "$check" "$frontend"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
expect_refused() {  # file under frontend/, line to plant, text the check must print
  rm -rf "$scratch/src" "$scratch/dev"
  cp -r "$frontend/src" "$frontend/dev" "$scratch/"
  printf '%s\n' "$2" >>"$scratch/$1"
  if output="$(python3 "$check" "$scratch")"; then
    echo "the check passed with '$2' in $1"; exit 1
  fi
  grep -qF -- "$3" <<<"$output" || { echo "unexpected output for '$2' in $1:"; echo "$output"; exit 1; }
}
expect_refused src/ui/skin.ts "import { BrowseView } from '../directory/BrowseView';" "ui may not import directory"
expect_refused src/shell/bridge.ts "import '../auth/identity';" "shell may not import auth"
expect_refused src/directory/directory.ts "export * from '../library/LibraryView';" "directory may not import library"
expect_refused src/instance/modEntry.ts "const plan = await import('../launch/plan');" "instance may not import launch"
expect_refused src/launch/plan.ts "import {
  AppRoot,
} from '../app/AppRoot';" "launch may not import app"
expect_refused src/instance/library.ts "import { installShell } from '../test/fakeShell';" "only tests import src/test"
expect_refused src/main.tsx "import '../dev/kit/KitPage';" "src never imports dev/"
echo "front-end import check: passes on frontend/src, refuses every planted import"
