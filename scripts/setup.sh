#!/usr/bin/env bash
# Installs the Debian packages the project needs (when any is missing), then
# configures and builds one CMake preset (default: release).
#
#   scripts/setup.sh [preset]             configure when needed, build everything
#   scripts/setup.sh --programs [preset]  the same, but build only the programs
#                                          (build preset "programs")
#
# Fast when nothing changed: the package check is skipped while the package
# list and the system's package database are as they were at the last check
# that passed (a stamp in build/), and the configure is skipped while the
# build folder is configured and the presets are older than that configure
# (the build itself re-runs CMake when a CMakeLists.txt changed).
# Except for --programs it also fetches, once, the kernel of the tests' small
# virtual machine into build/vm-kernel (scripts/vm-kernel.sh) and the kernels
# and userland of the emulated ARM devices into build/vm-kernel-arm64 and
# build/vm-kernel-armhf (scripts/vm-device.sh); none of it is installed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_preset=
if [[ "${1:-}" == "--programs" ]]; then
  build_preset=programs
  shift
fi
preset=${1:-release}
build_preset=${build_preset:-$preset}

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  liblzo2-dev libjpeg62-turbo-dev libgif-dev
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev
  libxcb1-dev libxcb-shm0-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-image0-dev
  libxcb-damage0-dev libevdev-dev
  libwayland-dev wayland-protocols libxkbcommon-dev libxkbcommon-x11-dev sway swaybg grim wev
  tigervnc-scraping-server
  xvfb xauth x11-utils xdotool imagemagick openbox
  matchbox-window-manager matchbox-panel matchbox-desktop xserver-xephyr
  dpkg-dev fakeroot lintian gzip
  openssh-client openssh-server
  iproute2
  qemu-system-x86 busybox-static cpio xz-utils
)
# The tests' emulated ARM devices: QEMU for arm64 and armhf
# (qemu-system-aarch64, qemu-system-arm) and the cross compilers of their
# static probe; their kernels and userland come from scripts/vm-device.sh.
packages+=(qemu-system-arm binutils gcc-aarch64-linux-gnu gcc-arm-linux-gnueabihf)

# The last passed check: the package list and the time of the package
# database, one line each.
stamp="$here/build/.setup-packages"
wanted="${packages[*]}
$(stat -c %Y /var/lib/dpkg/status 2>/dev/null || echo none)"
if [[ -f "$stamp" && "$(cat "$stamp")" == "$wanted" ]]; then
  packages=()
fi

missing=()
if ((${#packages[@]})); then
  declare -A installed=()
  while read -r name state; do
    [[ "$state" == "install ok installed" ]] && installed[$name]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
  for p in "${packages[@]}"; do
    [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
  done
fi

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

if ((${#packages[@]})); then
  mkdir -p "$here/build"
  # Read again: installing changed the database's time.
  printf '%s\n%s' "${packages[*]}" "$(stat -c %Y /var/lib/dpkg/status 2>/dev/null || echo none)" \
    >"$stamp"
fi

# The kernel of the tests' small virtual machine (not for the programs alone).
if [[ "$build_preset" != programs ]]; then
  "$here/scripts/vm-kernel.sh" "$here/build/vm-kernel"
  # The emulated ARM devices' kernels and userland.
  for arch in arm64 armhf; do
    "$here/scripts/vm-device.sh" "$arch" "$here/build/vm-kernel-$arch"
  done
fi

cd "$here"
binary_dir="$here/build/$preset"
configured="$binary_dir/.setup-configured"
if [[ ! -f "$binary_dir/build.ninja" || ! -f "$configured" ||
      "$here/CMakePresets.json" -nt "$configured" ]]; then
  cmake --preset "$preset"
  touch "$configured"
fi
cmake --build --preset "$build_preset"
