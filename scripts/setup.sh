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
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  liblzo2-dev libjpeg62-turbo-dev libgif-dev
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev ffmpeg
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev
  qt6-l10n-tools qt6-tools-dev qt6-translations-l10n
  libxcb1-dev libxcb-shm0-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-image0-dev
  libxcb-damage0-dev libevdev-dev
  libwayland-dev wayland-protocols libxkbcommon-dev libxkbcommon-x11-dev sway swaybg grim wev
  tigervnc-scraping-server
  xvfb xauth x11-utils xdotool xclip imagemagick openbox
  matchbox-window-manager matchbox-panel matchbox-desktop xserver-xephyr
  dpkg-dev fakeroot lintian gzip devscripts appstream desktop-file-utils
  openssh-client openssh-server
  iproute2
  qemu-system-x86 busybox-static cpio xz-utils
  binutils
  python3
)
# The device builds of the agent (cmake/DeviceAgents.cmake): Debian's cross
# toolchains and, for each foreign architecture, the -dev packages of the
# libraries the device agent carries or opens (no Qt). amd64 uses the native
# toolchain and packages above.
cross_architectures=(arm64 armhf)
packages+=(crossbuild-essential-arm64 crossbuild-essential-armhf)
for arch in "${cross_architectures[@]}"; do
  for p in libxcb1-dev libxcb-shm0-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-damage0-dev \
           libevdev-dev libwayland-dev libxkbcommon-dev; do
    packages+=("$p:$arch")
  done
done
# The tests' emulated ARM devices: QEMU for arm64 and armhf
# (qemu-system-aarch64, qemu-system-arm). The cross compilers of their static
# probe come with the device builds above; their kernels and userland come
# from scripts/vm-device.sh.
packages+=(qemu-system-arm)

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
  # A name is installed as "name" (this computer's architecture, or all) and
  # as "name:arch".
  native=$(dpkg --print-architecture)
  declare -A installed=()
  while read -r name arch state; do
    [[ "$state" == "install ok installed" ]] || continue
    installed[$name:$arch]=1
    [[ "$arch" == "$native" || "$arch" == all ]] && installed[$name]=1
  done < <(dpkg-query -W -f='${Package} ${Architecture} ${Status}\n' "${packages[@]}" 2>/dev/null ||
           true)
  for p in "${packages[@]}"; do
    [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
  done
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ $(id -u) -eq 0 ]]; then
    sudo=()
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo=(sudo)
  else
    echo "setup: these Debian packages are missing and cannot be installed without root:" >&2
    echo "  ${missing[*]}" >&2
    echo "install them with: sudo apt-get install ${missing[*]}" >&2
    echo "(the :arm64 and :armhf ones after: sudo dpkg --add-architecture arm64;" \
         "sudo dpkg --add-architecture armhf)" >&2
    exit 1
  fi
  apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
  # The foreign architectures the cross builds' libraries come from.
  for arch in "${cross_architectures[@]}"; do
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      echo "setup: adding the architecture $arch (dpkg --add-architecture)"
      "${sudo[@]}" dpkg --add-architecture "$arch"
    fi
  done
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
