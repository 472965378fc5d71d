#!/bin/sh
# Packs the initramfs of the agent tests' small virtual machine (an
# uncompressed newc cpio archive, which the kernel unpacks fastest):
#
#   make-initramfs.sh OUT AGENT KERNEL_DIR EXTRA_DIR
#
# /init (vm/init beside this script), /bin/busybox (a static busybox from
# PATH), /modules/*.ko from KERNEL_DIR/modules (scripts/vm-kernel.sh),
# /bin/cevistrel (AGENT) with every shared library ldd lists for it at the
# same paths, and everything in EXTRA_DIR (the test's own files).
set -eu
out=$1 agent=$2 kernel=$3 extra=$4
here=$(cd "$(dirname "$0")" && pwd)

busybox=$(command -v busybox) || { echo "no busybox on PATH" >&2; exit 1; }
if ldd "$busybox" >/dev/null 2>&1; then
  echo "$busybox is not static (install busybox-static)" >&2
  exit 1
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/bin" "$root/modules" "$root/etc" "$root/proc" "$root/sys" "$root/dev"
cp "$here/init" "$root/init"
chmod 755 "$root/init"
cp "$busybox" "$root/bin/busybox"
cp "$kernel"/modules/*.ko "$root/modules/"
cp "$agent" "$root/bin/cevistrel"
# "name => /path (address)" and "/path (address)" (the loader).
ldd "$agent" | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' |
  while read -r library; do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done
cp -a "$extra/." "$root/"
(cd "$root" && find . | cpio -o -H newc --quiet) > "$out"
