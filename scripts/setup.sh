#!/usr/bin/env bash
# Installs the Debian packages the project needs (when any is missing), then
# configures and builds one CMake preset (default: release).
#
#   scripts/setup.sh [preset]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=${1:-release}

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  liblzo2-dev libjpeg62-turbo-dev libgif-dev
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev
  libxcb1-dev libxcb-shm0-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-image0-dev
  libxcb-damage0-dev
  xvfb xauth x11-utils xdotool imagemagick
  matchbox-window-manager matchbox-panel matchbox-desktop
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ $(id -u) -eq 0 ]]; then
    apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    apt=(sudo env DEBIAN_FRONTEND=noninteractive apt-get)
  else
    echo "setup: these Debian packages are missing and cannot be installed without root:" >&2
    echo "  ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  "${apt[@]}" update -qq
  "${apt[@]}" install -y -qq "${missing[@]}"
fi

cd "$here"
cmake --preset "$preset"
cmake --build --preset "$preset"
