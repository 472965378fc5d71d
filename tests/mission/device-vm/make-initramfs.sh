#!/bin/sh
# Packs the initramfs of the tests' emulated ARM device (an uncompressed
# newc cpio archive, which the kernel unpacks fastest, every file owned by
# root):
#
#   make-initramfs.sh OUT DEVICE_DIR EXTRA_DIR
#
# /init (init beside this script), the userland of DEVICE_DIR/root and
# DEVICE_DIR/modules as /modules (scripts/vm-device.sh), and everything in
# EXTRA_DIR (the test's own files; every folder 0755).
set -eu
out=$1 device=$2 extra=$3
here=$(cd "$(dirname "$0")" && pwd)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cp -a "$device/root/." "$root/"
mkdir -p "$root/modules" "$root/etc" "$root/proc" "$root/sys" "$root/dev" "$root/root" \
         "$root/home/vistrel" "$root/sbin" "$root/usr/bin" "$root/usr/sbin"
cp "$device"/modules/* "$root/modules/"
cp "$here/init" "$root/init"
chmod 755 "$root/init"
cp -a "$extra/." "$root/"
# The test's folders are its own (0700); the device's are open to its users.
find "$root" -type d -exec chmod 755 {} +
(cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet) > "$out"
