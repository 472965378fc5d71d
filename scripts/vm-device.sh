#!/usr/bin/env bash
# Fetches what the tests' emulated ARM device boots: Debian's kernel for the
# architecture (linux-image-arm64, or the multiplatform linux-image-armmp for
# armhf) and the packages of its small userland (busybox-static,
# dropbear-bin with its libraries, libc6), each for that architecture,
# unpacked into a folder and never installed on this computer. apt works on
# a package list of its own in a scratch folder (the architecture's Packages
# files), so this computer's architectures and package lists stay as they
# are.
#
#   scripts/vm-device.sh arm64|armhf [folder]   default: build/vm-kernel-<arch>
#
# The folder then holds
#   kernel     the kernel: arm64's uncompressed Image, armhf's zImage
#   modules/   the modules the guest loads (flat, no folders) and order, their
#              names in the order insmod takes them (dependencies first):
#              evdev, uinput, virtio-mmio with its network card and its
#              block device, ext4 with the crc32c it asks for (the disk a
#              test gives the device to keep files across a reset), the
#              bochs DRM driver with its helpers
#   root/      the userland: /bin/busybox, /usr/sbin/dropbear (and
#              dropbearconvert), the C library and dropbear's libraries
#   version    the packages' names and versions
# Nothing is fetched (nor apt asked) once the folder is complete; remove it
# to fetch the versions the package lists name now. Without the network (or
# apt) it says so and leaves the folder as it was: the tests that need the
# device then skip with that reason.
set -euo pipefail

arch=${1:-}
case "$arch" in
  arm64) kernel_package=linux-image-arm64 ;;
  armhf) kernel_package=linux-image-armmp ;;
  *) echo "usage: $0 arm64|armhf [folder]" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${2:-$here/build/vm-kernel-$arch}
userland=(busybox-static dropbear-bin libc6 libcrypt1 libtomcrypt1 libtommath1 libgmp10 zlib1g)
top_modules=(evdev uinput virtio_mmio virtio_net virtio_blk crc32c_generic ext4 bochs)

# A folder of an earlier module list lacks a module: fetched again.
complete() {
  [[ -f "$out/version" && -f "$out/kernel" && -f "$out/modules/order" && -d "$out/root" ]] ||
    return 1
  local module
  for module in "${top_modules[@]}"; do
    grep -qx "$module" "$out/modules/order" || return 1
  done
}
if complete; then
  exit 0
fi
say() { echo "vm-device($arch): $*" >&2; }
skip() { say "$*; the emulated $arch device's tests will skip"; exit 0; }
for tool in apt-get apt-cache dpkg-deb readelf; do
  command -v "$tool" >/dev/null || skip "no $tool here"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/debs"
: >"$work/status"
apt=(-o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
     -o "Dir::State::status=$work/status" -o "APT::Architecture=$arch"
     -o "APT::Architectures::=$arch" -o "APT::Sandbox::User=root"
     -o "Acquire::Languages=none" -o "Debug::NoLocking=true")
# A list that could not be fetched is a warning to apt; the packages then
# decide (below).
apt-get "${apt[@]}" update -qq >"$work/update.log" 2>&1 || true
sed 's/^/vm-device: /' "$work/update.log" >&2
# The kernel meta package depends on the versioned image package.
image=$(apt-cache "${apt[@]}" depends "$kernel_package" 2>/dev/null |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }' || true)
[[ -n "$image" ]] || skip "apt knows no $kernel_package for $arch (are the package lists reachable?)"
say "fetching $image ${userland[*]}"
if ! (cd "$work/debs" && apt-get "${apt[@]}" download -qq "$image" "${userland[@]}" \
        2>"$work/download.log"); then
  sed 's/^/vm-device: /' "$work/download.log" >&2
  skip "could not fetch the packages"
fi
for deb in "$work"/debs/*.deb; do
  dpkg-deb -x "$deb" "$work/unpacked"
done
release=${image#linux-image-}
modules="$work/unpacked/lib/modules/$release/kernel"

# A module's dependencies, as its .modinfo section names them.
depends() {
  tr '\0' '\n' <"$1" | sed -n 's/^depends=//p' | tr ',' ' '
}
declare -A path_of=() loaded=()
while IFS= read -r file; do
  name=$(basename "$file" .ko)
  path_of[${name//-/_}]=$file
done < <(find "$modules" -name '*.ko')
order=()
add() {
  local name=${1//-/_} dependency
  [[ -n "${loaded[$name]:-}" ]] && return 0
  [[ -n "${path_of[$name]:-}" ]] || skip "$image has no module $name"
  loaded[$name]=1
  for dependency in $(depends "${path_of[$name]}"); do
    add "$dependency"
  done
  order+=("$name")
}
for module in "${top_modules[@]}"; do
  add "$module"
done

rm -rf "$out.new"
mkdir -p "$out.new/modules" "$out.new/root/bin" "$out.new/root/usr/sbin" "$out.new/root/usr/bin"
cp "$work/unpacked/boot/vmlinuz-$release" "$out.new/kernel"
for name in "${order[@]}"; do
  cp "${path_of[$name]}" "$out.new/modules/$name.ko"
done
printf '%s\n' "${order[@]}" >"$out.new/modules/order"
cp "$work/unpacked/bin/busybox" "$out.new/root/bin/busybox"
cp "$work/unpacked/usr/sbin/dropbear" "$out.new/root/usr/sbin/dropbear"
cp "$work/unpacked/usr/lib/dropbear/dropbearconvert" "$out.new/root/usr/bin/dropbearconvert"
# The C library and the shared libraries of dropbear, at their paths
# (/lib/<triplet>, /usr/lib/<triplet> and the loader in /lib).
for folder in lib usr/lib; do
  find "$work/unpacked/$folder" -maxdepth 2 \( -name '*.so*' -o -name 'ld-linux*' \) \
       -not -path '*/modules/*' -printf '%P\n' 2>/dev/null |
    while read -r file; do
      mkdir -p "$out.new/root/$folder/$(dirname "$file")"
      cp -a "$work/unpacked/$folder/$file" "$out.new/root/$folder/$file"
    done
done
# Every library that the programs and the libraries need is there.
while IFS= read -r elf; do
  for needed in $(readelf -d "$elf" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    if [[ -z "$(find "$out.new/root" -name "$needed" -print -quit)" ]]; then
      rm -rf "$out.new"
      skip "${elf#"$out.new/root"} needs $needed, which none of the packages holds"
    fi
  done
done < <(find "$out.new/root" -type f \( -name '*.so*' -o -path '*/bin/*' \))
(cd "$work/debs" && ls *.deb) | sed 's/\.deb$//' >"$out.new/version"
rm -rf "$out"
mv "$out.new" "$out"
say "ready in $out (kernel $release, modules: ${order[*]})"
