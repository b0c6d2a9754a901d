# The Node every npm, npx and node step of the build and the tests runs with. Sourced by the
# set-up and test scripts:
#
#   source scripts/node-env.sh
#   ensure_node    # the machine's node when it meets frontend/package.json "engines",
#                  # otherwise the Node pinned in scripts/node (installed once into
#                  # build-tools/node), put first on PATH
#
# TARNEL_NODE_TOOLS moves the pinned Node's folder (default: <repository>/build-tools/node).

tarnel_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TARNEL_NODE_TOOLS="${TARNEL_NODE_TOOLS:-$tarnel_root/build-tools/node}"

# Whether VERSION ("v20.19.0" or "20.19.0") lies in RANGE, a list of "^X.Y.Z" (same major,
# at least X.Y.Z) and ">=X.Y.Z" terms joined by "||", as in an engines field.
node_version_satisfies() {
  local version="${1#v}" range="$2" term
  [[ "$version" =~ ^([0-9]+)\.([0-9]+)\.([0-9]+) ]] || return 1
  local major="${BASH_REMATCH[1]}" minor="${BASH_REMATCH[2]}" patch="${BASH_REMATCH[3]}"
  local IFS='|'
  for term in $range; do
    term="${term// /}"
    [ -n "$term" ] || continue
    [[ "$term" =~ ^(\^|>=)v?([0-9]+)(\.([0-9]+))?(\.([0-9]+))?$ ]] || continue
    local op="${BASH_REMATCH[1]}" want_major="${BASH_REMATCH[2]}"
    local want_minor="${BASH_REMATCH[4]:-0}" want_patch="${BASH_REMATCH[6]:-0}"
    if [ "$op" = "^" ] && [ "$major" -ne "$want_major" ]; then continue; fi
    if [ "$major" -gt "$want_major" ] ||
      { [ "$major" -eq "$want_major" ] && [ "$minor" -gt "$want_minor" ]; } ||
      { [ "$major" -eq "$want_major" ] && [ "$minor" -eq "$want_minor" ] && [ "$patch" -ge "$want_patch" ]; }; then
      return 0
    fi
  done
  return 1
}

# The "engines"."node" range of the front end.
frontend_node_range() {
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["engines"]["node"])' \
    "$tarnel_root/frontend/package.json"
}

# Whether the first node on PATH meets the front end's range (false when there is none).
node_on_path_is_new_enough() {
  command -v node >/dev/null 2>&1 || return 1
  node_version_satisfies "$(node --version 2>/dev/null)" "$(frontend_node_range)"
}

tarnel_pinned_node_bin() { echo "$TARNEL_NODE_TOOLS/node_modules/.bin"; }

# Installs the pinned Node from the lock file of scripts/node unless it is already there.
install_pinned_node() {
  local bin
  bin="$(tarnel_pinned_node_bin)"
  if [ -x "$bin/node" ] && cmp -s "$tarnel_root/scripts/node/package-lock.json" "$TARNEL_NODE_TOOLS/package-lock.json"; then
    return 0
  fi
  if [ "$(uname -m)" != "x86_64" ]; then
    echo "node $(node --version 2>/dev/null || echo missing) does not meet \"$(frontend_node_range)\";" \
      "install a Node that does (the pinned one is for x86_64 only)" >&2
    return 1
  fi
  command -v npm >/dev/null 2>&1 || { echo "npm is missing: run scripts/install-deps.sh" >&2; return 1; }
  echo "installing the pinned Node into $TARNEL_NODE_TOOLS"
  mkdir -p "$TARNEL_NODE_TOOLS"
  cp "$tarnel_root/scripts/node/package.json" "$tarnel_root/scripts/node/package-lock.json" "$TARNEL_NODE_TOOLS/"
  (cd "$TARNEL_NODE_TOOLS" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
}

ensure_node() {
  if node_on_path_is_new_enough; then return 0; fi
  install_pinned_node || return 1
  PATH="$(tarnel_pinned_node_bin):$PATH"
  export PATH
  hash -r
  node_on_path_is_new_enough || { echo "the pinned Node does not meet \"$(frontend_node_range)\"" >&2; return 1; }
}
