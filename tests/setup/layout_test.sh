#!/usr/bin/env bash
# The include check passes on src/ and fails on a copy of src/ with wrong includes planted.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$here/../../src"
check="$here/layout_check.py"

python3 "$check" "$src"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp -r "$src" "$scratch/src"
expect_refused() {  # file, line to plant, text the check must print
  cp -r "$src/." "$scratch/src/"
  printf '%s\n' "$2" >>"$scratch/src/$1"
  if output="$(python3 "$check" "$scratch/src")"; then
    echo "the check passed with '$2' in $1"; exit 1
  fi
  grep -qF -- "$3" <<<"$output" || { echo "unexpected output for '$2' in $1:"; echo "$output"; exit 1; }
}
# Each planted include is undone by the next copy.
expect_refused instance/fetch.cpp '#include "shell/bridge.hpp"' "instance may not include shell"
expect_refused net/http_client.cpp '#include "config/data_dir.hpp"' "net may not include config"
expect_refused core/json.cpp '#include "platform/paths.hpp"' "core may not include platform"
expect_refused auth/commands.cpp '#include <unistd.h>' "only platform/linux includes POSIX headers"
expect_refused launch/log_capture.cpp '#include <sys/uio.h>' "only platform/linux includes POSIX headers"
expect_refused platform/process.hpp '#include <fcntl.h>' "only platform/linux includes POSIX headers"
expect_refused platform/credential_entry.cpp '#include <gtk/gtk.h>' "only shell/gtk includes GTK or WebKit"
echo "layout check: passes on src/, refuses every planted include"
