#!/usr/bin/env bash
# The viewer without Qt Multimedia (a computer without vistrel-sound): in a
# mount namespace of its own, every libQt6Multimedia of the system is hidden
# (/dev/null bound over it, so the loader cannot map it), and the real
# viewer, Qt offscreen with a settings folder of the test's own, must start,
# open its port 15532, map no Qt Multimedia and end on SIGTERM; its shutter
# sound's plugin, beside it, cannot be opened there (snapshots are silent).
# Exit status 0 passed, 1 failed, 77 skipped (no mount namespace here; the
# reason is printed).
#
#   viewer_without_multimedia_test.sh <build folder>
set -uo pipefail
build=$1

if [[ "${VISTREL_HIDDEN_MULTIMEDIA:-}" != 1 ]]; then
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "SKIPPED: cannot make a mount namespace (unshare --mount needs root or user namespaces)"
    exit 77
  fi
  exec unshare --mount --propagation private env VISTREL_HIDDEN_MULTIMEDIA=1 bash "$0" "$@"
fi

mapfile -t libraries < <(ldconfig -p | awk '/libQt6Multimedia\.so/ {print $NF}' | xargs -r readlink -f | sort -u)
if ((${#libraries[@]} == 0)); then
  echo "note: no libQt6Multimedia on this computer; nothing to hide"
fi
for library in "${libraries[@]}"; do
  mount --bind /dev/null "$library" || { echo "FAILED: cannot hide $library"; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-nomultimedia-XXXXXX")
viewer=
cleanup() {
  [[ -n "$viewer" ]] && kill -KILL "$viewer" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/home" "$work/config" "$work/runtime" "$work/lock"

# The plugin needs Qt Multimedia: here the loader must refuse it.
plugin="$build/bin/libshuttersound.so"
if [[ -f "$plugin" ]] && ((${#libraries[@]})); then
  if python3 -c 'import ctypes, sys; ctypes.CDLL(sys.argv[1])' "$plugin" 2>/dev/null; then
    echo "FAILED: the shutter sound's plugin loads although Qt Multimedia is hidden"
    exit 1
  fi
fi

env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/runtime" VISTREL_LOCK_DIR="$work/lock" QT_QPA_PLATFORM=offscreen \
    "$build/bin/quillmoor" </dev/null >"$work/viewer.log" 2>&1 &
viewer=$!

# Up: its listening socket on port 15532 (at most 30 s).
up=0
for _ in $(seq 300); do
  kill -0 "$viewer" 2>/dev/null || break
  if ss -ltnpH 'sport = :15532' 2>/dev/null | grep -q "pid=$viewer,"; then
    up=1
    break
  fi
  sleep 0.1
done
if ((up == 0)); then
  echo "FAILED: the viewer did not start without Qt Multimedia:"
  cat "$work/viewer.log"
  exit 1
fi
if grep -q libQt6Multimedia "/proc/$viewer/maps"; then
  echo "FAILED: the viewer mapped Qt Multimedia"
  exit 1
fi
kill -TERM "$viewer"
for _ in $(seq 100); do
  kill -0 "$viewer" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$viewer" 2>/dev/null; then
  echo "FAILED: the viewer did not end on SIGTERM"
  exit 1
fi
wait "$viewer"
status=$?
viewer=
if ((status != 0)); then
  echo "FAILED: the viewer ended with status $status:"
  cat "$work/viewer.log"
  exit 1
fi
echo "passed: the viewer started and ended without Qt Multimedia (${#libraries[@]} libraries hidden)"
