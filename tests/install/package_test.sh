#!/usr/bin/env bash
# The Debian packages as a user gets them: CPack makes vistrel,
# vistrel-handheld, vistrel-sound and vistrel-agent (and a -dbgsym package of
# each) from this build into a temporary folder, all are unpacked into one
# clean root, and then
#   - each package holds its programs, the viewer's provider, device
#     installer and sound plugin in the private folder the programs look in,
#     the desktop entries, icons, AppStream metainfo, manual pages, README,
#     NEWS and the udev rule (where udev does not read it); the viewer needs
#     no Qt Multimedia and pulls in no emulated handheld;
#   - the dbgsym packages hold the debug information of every program and
#     library, under the build id each one names;
#   - no package has maintainer scripts (no ldconfig calls);
#   - hardening-check passes on every program and library;
#   - a second CPack run with the same SOURCE_DATE_EPOCH gives the same bytes;
#   - appstreamcli and desktop-file-validate accept the metainfo and the
#     desktop entries;
#   - every library an installed program or library needs (readelf NEEDED)
#     is in the root or comes from a package its own package depends on, and
#     resolves (ldd);
#   - the provider the viewer opens at run time exports the eleven functions;
#   - every package named in Depends and Recommends exists;
#   - lintian --pedantic reports no error and no warning.
# Exit status 0 passed, 1 failed, 77 skipped (a tool is missing; the reason is
# printed).
#
#   package_test.sh <build folder> <cpack>
set -uo pipefail
build=$1
cpack=$2

for tool in "$cpack" dpkg-deb dpkg-shlibdeps dpkg-query readelf ldd nm lintian fakeroot \
            hardening-check appstreamcli desktop-file-validate git; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (scripts/setup.sh installs dpkg-dev, fakeroot, lintian," \
         "devscripts, appstream, desktop-file-utils)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vistrel-packages-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The packages are dated by the last commit, as scripts/package.sh dates them.
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
SOURCE_DATE_EPOCH=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || echo 1)
export SOURCE_DATE_EPOCH
make_packages() {
  if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$1" >"$1.log" 2>&1; then
    cat "$1.log"
    echo "FAILED: cpack"
    exit 1
  fi
  rm -rf "$1/_CPack_Packages"
}
make_packages "$work/out"

packages=(vistrel vistrel-handheld vistrel-sound vistrel-agent)
declare -A deb=() ddeb=()
for package in "${packages[@]}"; do
  deb[$package]=$(ls "$work/out/${package}_"*.deb 2>/dev/null | head -1)
  ddeb[$package]=$(ls "$work/out/${package}-dbgsym_"*.ddeb 2>/dev/null | head -1)
  [[ -f "${deb[$package]}" ]] || { fail "no package $package"; continue; }
  [[ -f "${ddeb[$package]}" ]] || fail "no package $package-dbgsym"
  dpkg-deb -x "${deb[$package]}" "$work/root" || fail "dpkg-deb -x $package"
  dpkg-deb -c "${deb[$package]}" | awk '{print $6}' | sed 's|^\./|/|' >"$work/$package.files"
  if [[ -f "${ddeb[$package]}" ]]; then
    dpkg-deb -x "${ddeb[$package]}" "$work/dbgsym" || fail "dpkg-deb -x $package-dbgsym"
  fi
  scripts=$(dpkg-deb --ctrl-tarfile "${deb[$package]}" | tar -t | grep -Ev '^\./$|/(control|md5sums)$')
  [[ -z "$scripts" ]] || fail "$package has maintainer scripts: $scripts"
done
((failures == 0)) || exit 1

# What each package must hold.
expect() {
  local package=$1 file=$2
  grep -qx "$file" "$work/$package.files" || fail "$package lacks $file"
}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -dumpmachine)
private=/usr/lib/$multiarch/vistrel
for file in /usr/bin/quillmoor "$private/librapi.so" "$private/wceload.exe" \
            /usr/share/applications/quillmoor.desktop \
            /usr/share/icons/hicolor/scalable/apps/quillmoor.svg \
            /usr/share/metainfo/example.norvale.quillmoor.metainfo.xml \
            /usr/share/man/man1/quillmoor.1.gz /usr/share/doc/vistrel/copyright \
            /usr/share/doc/vistrel/README.md.gz /usr/share/doc/vistrel/NEWS.gz; do
  expect vistrel "$file"
done
for file in /usr/bin/vistrel-handheld /usr/share/applications/vistrel-handheld.desktop \
            /usr/share/icons/hicolor/scalable/apps/vistrel-handheld.svg \
            /usr/share/man/man1/vistrel-handheld.1.gz /usr/share/doc/vistrel-handheld/copyright; do
  expect vistrel-handheld "$file"
done
for file in "$private/libshuttersound.so" /usr/share/doc/vistrel-sound/copyright; do
  expect vistrel-sound "$file"
done
for file in /usr/bin/cevistrel /usr/share/man/man1/cevistrel.1.gz \
            /usr/share/vistrel-agent/70-vistrel-uinput.rules /usr/share/doc/vistrel-agent/copyright \
            /usr/share/doc/vistrel-agent/README.md.gz /usr/share/doc/vistrel-agent/NEWS.gz; do
  expect vistrel-agent "$file"
done
grep -q /usr/bin/cevistrel "$work/vistrel.files" && fail "vistrel holds the agent program"
grep -q /usr/bin/vistrel-handheld "$work/vistrel.files" && fail "vistrel holds the handheld"
grep -q /usr/bin/quillmoor "$work/vistrel-agent.files" && fail "vistrel-agent holds the viewer"
# The uinput rule takes effect only when the user installs it (cevistrel(1)).
cat "$work/"*.files | grep -q '/udev/rules.d/' && fail "a package puts a udev rule in effect"

# The names of the packages a field lists (alternatives included).
field_packages() {
  dpkg-deb -f "$1" "$2" | tr ',|' '\n\n' | sed 's/(.*)//; s/:.*//; s/[[:space:]]//g' | grep -v '^$'
}

# Libraries: in the root, or from a declared dependency; and they resolve.
ldconfig -p >"$work/ldconfig"
declare -A owners=() system_of=()
checked=0
for package in "${packages[@]}"; do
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

# The viewer without the sound package: no Qt Multimedia, no emulated
# handheld's X servers; both only recommended, with OpenSSH's client and Qt's
# own translations.
readelf -d "$work/root/usr/bin/quillmoor" | grep -q 'libQt6Multimedia' &&
  fail "quillmoor needs Qt Multimedia"
for name in libqt6multimedia6 xvfb xauth matchbox-window-manager matchbox-panel matchbox-desktop; do
  field_packages "${deb[vistrel]}" Depends | grep -qx "$name" && fail "vistrel depends on $name"
done
for name in vistrel-handheld vistrel-sound openssh-client qt6-translations-l10n; do
  field_packages "${deb[vistrel]}" Recommends | grep -qx "$name" ||
    fail "vistrel does not recommend $name"
done
field_packages "${deb[vistrel-agent]}" Recommends | grep -qx qt6-translations-l10n ||
  fail "vistrel-agent does not recommend qt6-translations-l10n"
field_packages "${deb[vistrel-sound]}" Depends | grep -qx libqt6multimedia6 ||
  fail "vistrel-sound does not depend on libqt6multimedia6"

# Compiles of the build without FORTIFY (compile_commands.json).
unfortified_compiles=0
if [[ -f "$build/compile_commands.json" ]]; then
  unfortified_compiles=$(grep -c '"command"' "$build/compile_commands.json")
  fortified=$(grep '"command"' "$build/compile_commands.json" | grep -c -- '-D_FORTIFY_SOURCE=[23]')
  unfortified_compiles=$((unfortified_compiles - fortified))
else
  unfortified_compiles=1
fi

# Debug information: each program and library links to a .debug file of its
# build id in its package's dbgsym package.
while read -r file; do
  path="$work/root$file"
  [[ -f "$path" ]] && head -c 4 "$path" | grep -q $'\x7fELF' || continue
  id=$(readelf -n "$path" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
  [[ -n "$id" ]] || { fail "$file has no build id"; continue; }
  debug="$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  [[ -f "$debug" ]] || { fail "no debug file for $file (build id $id)"; continue; }
  readelf -S "$debug" | grep -q '\.debug_info' || fail "$debug holds no .debug_info"
  readelf -S "$path" | grep -q '\.debug_info' && fail "$file is not stripped of its debug information"
  # Hardened: stack protector, FORTIFY, full RELRO, BIND_NOW, PIE, stack clash
  # and control flow protection.
  # Not required: control flow protection, which needs every object of the
  # link marked, and Debian 12's own start files (Scrt1.o, crti.o) are not
  # (its /usr/bin/ls fails the same way); the code is built with
  # -fcf-protection all the same (cmake/Hardening.cmake).
  if ! hardening-check --nocfprotection "$path" >"$work/hardening.log" 2>&1; then
    # A library whose every fortifiable call has sizes the compiler proved
    # safe has no __*_chk call to show: accepted when FORTIFY was on for
    # every compile of the build and nothing else fails.
    if grep -q 'Fortify Source functions: no, only unprotected functions found' \
         "$work/hardening.log" && ((unfortified_compiles == 0)) &&
       hardening-check --nocfprotection --nofortify "$path" >/dev/null 2>&1; then
      echo "note: $file calls no fortified function (every size is known safe at compile time)"
    else
      fail "hardening-check $file: $(grep -v ': yes' "$work/hardening.log" | tr -s ' \n' ' ')"
    fi
  fi
  elves=$((${elves:-0} + 1))
done < <(cat "$work/"*.files)

# The AppStream metainfo and the desktop entries.
appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/"*.xml >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "appstreamcli validate"; }
desktop-file-validate "$work/root/usr/share/applications/"*.desktop >"$work/desktop.log" 2>&1 ||
  { cat "$work/desktop.log"; fail "desktop-file-validate"; }
for entry in "$work/root/usr/share/applications/"*.desktop; do
  grep -q '^Keywords=' "$entry" || fail "$(basename "$entry") has no Keywords"
done

# Every package the control files name exists here (or is one of these).
for package in "${packages[@]}"; do
  for field in Depends Recommends; do
    while read -r name; do
      printf '%s\n' "${packages[@]}" | grep -qx "$name" && continue
      dpkg-query -W "$name" >/dev/null 2>&1 || apt-cache show "$name" >/dev/null 2>&1 ||
        fail "$package $field names $name, which is no known package"
    done < <(field_packages "${deb[$package]}" "$field" 2>/dev/null)
  done
done

# lintian, pedantic: no error and no warning (information is shown).
lintian --pedantic --tag-display-limit 0 "${deb[@]}" "${ddeb[@]}" >"$work/lintian.log" 2>&1
grep -v 'running with root privileges' "$work/lintian.log"
if grep -qE '^(E|W|P):' "$work/lintian.log"; then
  fail "lintian reports errors, warnings or pedantic tags"
fi

# Reproducible: the same build packed again gives the same bytes.
make_packages "$work/again"
for file in "${deb[@]}" "${ddeb[@]}"; do
  cmp -s "$file" "$work/again/$(basename "$file")" ||
    fail "$(basename "$file") differs between two runs with SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
done

((failures == 0)) || exit 1
echo "passed: ${#deb[@]} packages and ${#ddeb[@]} dbgsym packages, $checked needed libraries" \
     "checked, ${elves:-0} programs and libraries hardened, reproducible"
