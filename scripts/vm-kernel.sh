#!/usr/bin/env bash
# Fetches the kernel of the tests' small virtual machine: Debian's generic
# amd64 kernel (the package linux-image-amd64 names), unpacked into a folder
# and never installed on this computer.
#
#   scripts/vm-kernel.sh [folder]     default: build/vm-kernel
#
# The folder then holds
#   vmlinux    the kernel as an uncompressed ELF image: QEMU starts it at its
#              PVH entry, so the guest spends no time unpacking itself
#   modules/   the modules the guest loads (flat, no folders): evdev, uinput,
#              the e1000 network card, the bochs DRM driver with its helpers
#              and the cirrus framebuffer driver
#   version    the package's name and version
# Nothing is fetched (nor apt asked) once the folder holds a kernel; remove
# the folder to fetch the version the package lists name now.
# Without the network (or apt) it says so and leaves the folder as it was:
# the tests that need the machine then skip with that reason.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$here/build/vm-kernel}
modules=(
  drivers/input/evdev.ko
  drivers/input/misc/uinput.ko
  drivers/net/ethernet/intel/e1000/e1000.ko
  drivers/gpu/drm/drm.ko
  drivers/gpu/drm/drm_kms_helper.ko
  drivers/gpu/drm/ttm/ttm.ko
  drivers/gpu/drm/drm_ttm_helper.ko
  drivers/gpu/drm/drm_vram_helper.ko
  drivers/gpu/drm/tiny/bochs.ko
  drivers/video/fbdev/cirrusfb.ko
)

if [[ -f "$out/version" && -f "$out/vmlinux" ]]; then
  exit 0
fi

# linux-image-amd64 depends on the versioned image package.
package=$(apt-cache depends linux-image-amd64 2>/dev/null |
          awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }')
if [[ -z "$package" ]]; then
  echo "vm-kernel: apt knows no linux-image-amd64; the virtual machine tests will skip" >&2
  exit 0
fi
version=$(apt-cache policy "$package" | awk '$1 == "Candidate:" { print $2; exit }')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "vm-kernel: fetching $package $version"
if ! (cd "$work" && apt-get download -qq "$package=$version" 2>"$work/download.log"); then
  sed 's/^/vm-kernel: /' "$work/download.log" >&2
  echo "vm-kernel: could not fetch $package; the virtual machine tests will skip" >&2
  exit 0
fi
dpkg-deb -x "$work"/*.deb "$work/root"
release=${package#linux-image-}
image="$work/root/boot/vmlinuz-$release"

# The bzImage carries the kernel as an xz stream after its setup code; xz
# reports the bytes behind the stream (the decompressor's tail) as an error,
# so the ELF magic decides.
offset=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$image" | head -n 1 | cut -d: -f1)
tail -c "+$((offset + 1))" "$image" | xz -dcq >"$work/vmlinux" 2>/dev/null || true
if [[ "$(head -c 4 "$work/vmlinux" | od -An -tx1 | tr -d ' ')" != "7f454c46" ]]; then
  echo "vm-kernel: $image holds no xz-packed ELF kernel; the virtual machine tests will skip" >&2
  exit 0
fi

rm -rf "$out"
mkdir -p "$out/modules"
mv "$work/vmlinux" "$out/vmlinux"
for m in "${modules[@]}"; do
  cp "$work/root/lib/modules/$release/kernel/$m" "$out/modules/"
done
echo "$package $version" >"$out/version"
