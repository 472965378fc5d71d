#!/usr/bin/env bash
# Builds the Debian packages vistrel (viewer, provider, emulated handheld) and
# vistrel-agent (the agent alone) from the release preset.
#
#   scripts/package.sh [output folder]     default: build/packages
#
# Install them with: sudo apt install ./build/packages/vistrel_*.deb
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(mkdir -p "${1:-$here/build/packages}" && cd "${1:-$here/build/packages}" && pwd)
"$here/scripts/setup.sh" --programs release
cpack --config "$here/build/release/CPackConfig.cmake" -B "$out"
rm -rf "$out/_CPack_Packages"
ls -1 "$out"/*.deb
