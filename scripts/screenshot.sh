#!/usr/bin/env bash
# The AppStream screenshot of the viewer (viewer/metainfo/quillmoor.png),
# from a real run: a private X server (Xvfb, depth 24) as the desktop, the
# emulated handheld unseen beside it, the viewer on the desktop, and the
# handheld's agent connected to it; once the viewer shows the device's
# picture, its window is captured. Everything runs in a network namespace of
# its own (the viewer's port 15532 is the namespace's) with folders of its
# own, and is stopped by pid at the end.
#
#   scripts/screenshot.sh [output.png]     default: viewer/metainfo/quillmoor.png
#
# Needs root or user namespaces (unshare --net), Xvfb, xdotool and
# ImageMagick (scripts/setup.sh installs them) and the release programs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$here/viewer/metainfo/quillmoor.png}
bin=$here/build/release/bin

if [[ "${VISTREL_SCREENSHOT_NAMESPACE:-}" != 1 ]]; then
  "$here/scripts/setup.sh" --programs release >/dev/null
  exec unshare --net env VISTREL_SCREENSHOT_NAMESPACE=1 bash "$0" "$out"
fi
ip link set lo up

work=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-screenshot-XXXXXX")
pids=()
cleanup() {
  env XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" HOME="$work/home" \
    "$bin/vistrel-handheld" --stop >/dev/null 2>&1 || true
  [[ -n "${VISTREL_SCREENSHOT_KEEP:-}" ]] && cat "$work"/*.log >&2
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime" "$work/data" "$work/home" "$work/config" "$work/lock"
export XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" HOME="$work/home" \
       XDG_CONFIG_HOME="$work/config" VISTREL_LOCK_DIR="$work/lock"
unset WAYLAND_DISPLAY

# Bounded waits: a command polled every 0.1 s, at most the seconds given.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  echo "screenshot: gave up waiting for: $*" >&2
  return 1
}

# The desktop.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 10 test -s "$work/display"
export DISPLAY=":$(head -1 "$work/display")"

# The handheld, unseen (its own Xvfb at depth 16).
"$bin/vistrel-handheld" --root "$work/device-root" --background >"$work/handheld.out"
device=$(sed -n 's/^display=//p' "$work/handheld.out" | head -1)
[[ -n "$device" ]] || { cat "$work/handheld.out"; echo "screenshot: no device display" >&2; exit 1; }

# The viewer, then the agent on the device, connecting to this computer.
QT_QPA_PLATFORM=xcb "$bin/quillmoor" >"$work/viewer.log" 2>&1 &
pids+=($!)
wait_for 20 xdotool search --onlyvisible --classname quillmoor >/dev/null
DISPLAY=$device VISTREL_DEVICE_ROOT="$work/device-root" QT_QPA_PLATFORM=xcb \
  "$bin/cevistrel" --headless /LAUNCHBYPC >"$work/agent.log" 2>&1 &
pids+=($!)

# The device's picture is in the viewer when its window shows many colours.
window=$(xdotool search --onlyvisible --classname quillmoor | head -1)
shown() {
  import -window "$window" "$work/shot.png" 2>/dev/null &&
    (($(identify -format %k "$work/shot.png") > 64))
}
if ! wait_for 30 shown; then
  tail -5 "$work/viewer.log" "$work/agent.log" >&2
  exit 1
fi
# Settled: two captures in a row alike.
settled() {
  cp "$work/shot.png" "$work/before.png"
  import -window "$window" "$work/shot.png" &&
    [[ "$(compare -metric AE "$work/before.png" "$work/shot.png" null: 2>&1)" == 0 ]]
}
wait_for 10 settled
convert "$work/shot.png" -strip -define png:exclude-chunks=date,time "$out"
echo "screenshot: $out ($(identify -format %wx%h "$out"))"
