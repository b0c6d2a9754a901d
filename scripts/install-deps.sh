#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  nlohmann-json3-dev libcurl4-openssl-dev libarchive-dev libssl-dev openssl
  libsodium-dev libbrotli-dev brotli libsecret-1-dev libidn2-dev libasio-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev googletest libcpp-httplib-dev
  gnome-keyring dbus dbus-x11 libsecret-tools
  xvfb xauth webkit2gtk-driver chromium imagemagick x11-utils xdotool openbox
  openjdk-17-jdk-headless zip unzip python3 binutils
  curl time
  clang-14 libclang-rt-14-dev llvm-14
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

# Another install may hold the package manager's locks: wait for it (up to ten minutes) rather
# than fail. dpkg's lock is waited for by apt itself; the package lists' lock is tried again.
APT_WAIT=(-o DPkg::Lock::Timeout=600)
apt_update() {
  local tries=0
  until $SUDO apt-get "${APT_WAIT[@]}" update -qq; do
    tries=$((tries + 1))
    [ "$tries" -lt 60 ] || return 1
    echo "apt-get update failed (another install holds the lock?); trying again in 10 s"
    sleep 10
  done
}

if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_update
  $SUDO apt-get "${APT_WAIT[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian 12's nodejs is 18.x, older than the front end's tool chain accepts: then the Node pinned
# in scripts/node is installed into the build folder.
source "$(dirname "$0")/node-env.sh"
ensure_node
