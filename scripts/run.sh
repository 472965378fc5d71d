#!/usr/bin/env bash
# Sets up (packages, configure, build), starts the emulated handheld and the
# viewer, and stops the handheld again when the viewer ends.
#
#   scripts/run.sh            viewer + emulated handheld
#   scripts/run.sh --viewer   the viewer alone
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh" release
bin="$here/build/release/bin"

if [[ "${1:-}" == "--viewer" || ! -x "$bin/vistrel-handheld" ]]; then
  exec "$bin/quillmoor"
fi

"$bin/vistrel-handheld" --detach
trap '"$bin/vistrel-handheld" --stop >/dev/null 2>&1 || true' EXIT
"$bin/quillmoor"
