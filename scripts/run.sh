#!/usr/bin/env bash
# Sets up (packages, configure, build of the programs only), starts the
# emulated handheld and the viewer, and stops the handheld again when the
# viewer ends (only when this script started it). With a desktop the handheld
# shows its screen in a window of its own beside the viewer.
#
#   scripts/run.sh            viewer + emulated handheld
#   scripts/run.sh --viewer   the viewer alone
#
# A second run with nothing changed checks no packages, configures nothing and
# builds nothing (scripts/setup.sh).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh" --programs release
bin="$here/build/release/bin"

if [[ "${1:-}" == "--viewer" || ! -x "$bin/vistrel-handheld" ]]; then
  exec "$bin/quillmoor"
fi

status=0
"$bin/vistrel-handheld" --window --background || status=$?
case $status in
  0) trap '"$bin/vistrel-handheld" --stop >/dev/null 2>&1 || true' EXIT ;;
  3) ;;  # a handheld was already running: leave it to whoever started it
  *) echo "run: the emulated handheld did not start (exit $status)" >&2; exit 1 ;;
esac
"$bin/quillmoor"
