#!/usr/bin/env bash
# The Debian packages as a user gets them: CPack makes vistrel and
# vistrel-agent from this build into a temporary folder, both are unpacked
# into one clean root, and then
#   - each package holds its programs, the viewer's provider and the device
#     installer in the private folder the programs look in, the desktop
#     entries, icons, manual pages and the udev rule;
#   - every library an installed program or library needs (readelf NEEDED)
#     is in the root or comes from a package its own package depends on, and
#     resolves (ldd);
#   - the provider the viewer opens at run time exports the eleven functions;
#   - every package named in Depends and Recommends exists;
#   - lintian reports no error.
# Exit status 0 passed, 1 failed, 77 skipped (a tool is missing; the reason is
# printed).
#
#   package_test.sh <build folder> <cpack>
set -uo pipefail
build=$1
cpack=$2

for tool in "$cpack" dpkg-deb dpkg-shlibdeps dpkg-query readelf ldd nm lintian fakeroot; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (scripts/setup.sh installs dpkg-dev, fakeroot, lintian)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-packages-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAILED: cpack"
  exit 1
fi

declare -A deb=()
for package in vistrel vistrel-agent; do
  deb[$package]=$(ls "$work/out/${package}_"*.deb 2>/dev/null | head -1)
  [[ -f "${deb[$package]}" ]] || { fail "no package $package"; continue; }
  dpkg-deb -x "${deb[$package]}" "$work/root" || fail "dpkg-deb -x $package"
  dpkg-deb -c "${deb[$package]}" | awk '{print $6}' | sed 's|^\./|/|' >"$work/$package.files"
done
((failures == 0)) || exit 1

# What each package must hold.
expect() {
  local package=$1 file=$2
  grep -qx "$file" "$work/$package.files" || fail "$package lacks $file"
}
private=/usr/lib/vistrel
for file in /usr/bin/quillmoor /usr/bin/vistrel-handheld "$private/librapi.so" \
            "$private/wceload.exe" /usr/share/applications/quillmoor.desktop \
            /usr/share/applications/vistrel-handheld.desktop \
            /usr/share/icons/hicolor/scalable/apps/quillmoor.svg \
            /usr/share/icons/hicolor/scalable/apps/vistrel-handheld.svg \
            /usr/share/man/man1/quillmoor.1.gz /usr/share/man/man1/vistrel-handheld.1.gz \
            /usr/share/doc/vistrel/copyright; do
  expect vistrel "$file"
done
for file in /usr/bin/cevistrel /usr/share/man/man1/cevistrel.1.gz \
            /usr/lib/udev/rules.d/70-vistrel-uinput.rules /usr/share/doc/vistrel-agent/copyright; do
  expect vistrel-agent "$file"
done
grep -q /usr/bin/cevistrel "$work/vistrel.files" && fail "vistrel holds the agent program"
grep -q /usr/bin/quillmoor "$work/vistrel-agent.files" && fail "vistrel-agent holds the viewer"

# The names of the packages a field lists (alternatives included).
field_packages() {
  dpkg-deb -f "$1" "$2" | tr ',|' '\n\n' | sed 's/(.*)//; s/:.*//; s/[[:space:]]//g' | grep -v '^$'
}

# Libraries: in the root, or from a declared dependency; and they resolve.
ldconfig -p >"$work/ldconfig"
declare -A owners=() system_of=()
checked=0
for package in vistrel vistrel-agent; do
  mapfile -t depends < <(field_packages "${deb[$package]}" Depends)
  while read -r file; do
    path="$work/root$file"
    [[ -f "$path" ]] && head -c 4 "$path" | grep -q $'\x7fELF' || continue
    while read -r needed; do
      [[ -e "$work/root/usr/lib/$needed" || -e "$work/root$private/$needed" ]] && continue
      checked=$((checked + 1))
      if [[ -z "${owners[$needed]:-}" ]]; then
        system=$(awk -v n="$needed" '$1 == n && /x86-64/ {print $NF; exit}' "$work/ldconfig")
        [[ -z "$system" ]] && system=$(awk -v n="$needed" '$1 == n {print $NF; exit}' "$work/ldconfig")
        if [[ -z "$system" ]]; then
          fail "$file needs $needed, which is nowhere"
          continue
        fi
        owner=$(dpkg-query -S "$(readlink -f "$system")" 2>/dev/null | head -1 | cut -d: -f1)
        [[ -z "$owner" ]] && owner=$(dpkg-query -S "$system" 2>/dev/null | head -1 | cut -d: -f1)
        owners[$needed]=${owner:--}
        system_of[$needed]=$system
      fi
      owner=${owners[$needed]}
      system=${system_of[$needed]}
      if [[ "$owner" == "-" ]]; then
        fail "$file needs $needed ($system), which no package holds"
      elif ! printf '%s\n' "${depends[@]}" | grep -qx "$owner"; then
        fail "$file needs $needed from $owner, which $package does not depend on"
      fi
    done < <(readelf -d "$path" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    if ldd "$path" 2>&1 | grep -q 'not found'; then
      fail "$file: $(ldd "$path" 2>&1 | grep 'not found' | tr '\n' ' ')"
    fi
  done <"$work/$package.files"
done

# The provider, which the viewer opens by name at run time.
for function in CeRapiInitEx CeRapiUninit CeCreateFile CeWriteFile CeReadFile CeCloseHandle \
                CeGetLastError CeGetFileSize CeCreateProcess CeGetSpecialFolderPath CeRapiGetError; do
  nm -D --defined-only "$work/root$private/librapi.so" | grep -qw "$function" ||
    fail "librapi.so does not export $function"
done

# Every package the control files name exists here.
for package in vistrel vistrel-agent; do
  for field in Depends Recommends; do
    while read -r name; do
      dpkg-query -W "$name" >/dev/null 2>&1 || apt-cache show "$name" >/dev/null 2>&1 ||
        fail "$package $field names $name, which is no known package"
    done < <(field_packages "${deb[$package]}" "$field" 2>/dev/null)
  done
done

# lintian: no error (warnings are shown).
lintian --tag-display-limit 0 "${deb[vistrel]}" "${deb[vistrel-agent]}" >"$work/lintian.log" 2>&1
grep -v 'running with root privileges' "$work/lintian.log"
if grep -q '^E:' "$work/lintian.log"; then
  fail "lintian reports errors"
fi

((failures == 0)) || exit 1
echo "passed: $(basename "${deb[vistrel]}") $(basename "${deb[vistrel-agent]}"), $checked needed libraries checked"
