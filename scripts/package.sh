#!/usr/bin/env bash
# Builds the Debian packages vistrel (viewer, provider), vistrel-handheld (the
# emulated handheld), vistrel-sound (the shutter sound), vistrel-agent (the
# agent alone) and a -dbgsym package (.ddeb) of each from the release preset.
# Every time stamp in them is the last commit's (SOURCE_DATE_EPOCH, unless
# set already), so the same commit gives the same bytes.
#
#   scripts/package.sh [output folder]     default: build/packages
#
# Install them with: sudo apt install ./build/packages/vistrel_*.deb
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(mkdir -p "${1:-$here/build/packages}" && cd "${1:-$here/build/packages}" && pwd)
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
"$here/scripts/setup.sh" --programs release
cpack --config "$here/build/release/CPackConfig.cmake" -B "$out"
rm -rf "$out/_CPack_Packages"
ls -1 "$out"/*.deb "$out"/*.ddeb
