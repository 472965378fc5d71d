#include "platform/remoteapi/ssh/DeviceShellScript.h"

namespace {

// Kept to what every POSIX shell and the usual tools (coreutils or busybox)
// have. The library check ("libs", arg: the program's dynamic loader, empty
// for a static program) first looks for that loader (a device of another C
// library lacks it, and its ldd cannot tell), then asks the device's ldd,
// else the loader's own --list (busybox systems have no ldd). A program the device cannot
// execute ends at once with 126 (or 127): start waits a moment to report that as the device error.
constexpr std::string_view kScript = R"SH(
root=$1; op=$2; arg=$3; arg2=$4; shift 5
case $root in /*) ;; *) root=$HOME/$root ;; esac
p=$root; n=$#; i=0
for c in "$@"; do
  i=$((i + 1)); p=$p/$c
  if [ -L "$p" ]; then exit 5; fi
  if [ "$i" -lt "$n" ] && [ ! -d "$p" ]; then exit 3; fi
done
single() {
  l=$(stat -c %h -- "$p" 2>/dev/null) || l=1
  [ "$l" -le 1 ] || exit 5
}
session() {
  for e in /proc/[0-9]*/environ; do
    [ -O "$e" ] || continue
    v=$(tr '\0' '\n' < "$e" 2>/dev/null | grep -E '^(DISPLAY|WAYLAND_DISPLAY)=.') || continue
    if [ -n "$arg2" ]; then
      printf '%s\n' "$v" | grep -qxF "DISPLAY=$arg2" || continue
      tr '\0' '\n' < "$e" 2>/dev/null | grep -E '^(DISPLAY|XAUTHORITY)='
      return 0
    fi
    tr '\0' '\n' < "$e" 2>/dev/null | grep -E '^(DISPLAY|XAUTHORITY|WAYLAND_DISPLAY|XDG_RUNTIME_DIR)='
    return 0
  done
  return 1
}
case $op in
setup)
  mkdir -p "$root/windows" "$root/Programs" || exit 5
  echo "arch=$(uname -m)"
  if [ -f "$root/windows/wceload.exe" ]; then
    echo "installer=$(wc -c < "$root/windows/wceload.exe")"
  else
    echo "installer=none"
  fi ;;
create)
  disp=${arg%%:*}; rest=${arg#*:}; w=${rest%%:*}; x=${rest#*:}
  if [ -e "$p" ]; then
    [ -f "$p" ] || exit 5
    [ "$disp" = new ] && exit 80
    [ "$w" = w ] && single
    if [ "$disp" = always ] || [ "$disp" = truncate ]; then : > "$p" || exit 5; fi
  else
    case $disp in existing|truncate) exit 2 ;; esac
    if ! (set -C; : > "$p") 2>/dev/null; then
      [ -e "$p" ] && exit 80
      exit 5
    fi
    [ "$x" = x ] && chmod 755 "$p"
  fi
  wc -c < "$p" ;;
append)
  [ -f "$p" ] || exit 2
  single
  cat >> "$p" || exit 112 ;;
read)
  [ -f "$p" ] || exit 2
  tail -c +$((arg + 1)) "$p" | head -c "$arg2" ;;
put)
  t=$p.vistrel-new
  if cat > "$t" && chmod 755 "$t" && mv -f "$t" "$p"; then exit 0; fi
  rm -f "$t"; exit 112 ;;
start)
  [ -e "$p" ] || exit 2
  [ -f "$p" ] && [ -x "$p" ] || exit 5
  cd "$root" || exit 3
  set -- env -i "PATH=$PATH" "HOME=$root" "VISTREL_DEVICE_ROOT=$root" QT_QPA_PLATFORM=xcb GDK_BACKEND=x11
  [ -n "${LANG-}" ] && set -- "$@" "LANG=$LANG"
  s=$(session) || s=
  old=$IFS; IFS='
'
  for kv in $s; do set -- "$@" "$kv"; done
  IFS=$old
  [ -n "$arg2" ] && set -- "$@" "DISPLAY=$arg2"
  command -v setsid > /dev/null 2>&1 && set -- setsid "$@"
  if [ -n "$arg" ]; then "$@" "$p" "$arg" < /dev/null > /dev/null 2>&1 &
  else "$@" "$p" < /dev/null > /dev/null 2>&1 &
  fi
  pid=$!
  sleep 0.3
  if ! kill -0 "$pid" 2> /dev/null; then
    wait "$pid"; status=$?
    [ "$status" -eq 126 ] && exit 193
    [ "$status" -eq 127 ] && exit 193
  fi
  echo "$pid" ;;
libs)
  t=$root/.vistrel-libcheck.$$
  trap 'rm -f "$t"' EXIT
  cat > "$t" || exit 112
  chmod 700 "$t" || exit 5
  if [ -n "$arg" ] && [ ! -f "$arg" ]; then
    echo "ldd=no-loader"
  elif command -v ldd > /dev/null 2>&1; then
    echo "ldd=found"
    LC_ALL=C ldd "$t" 2>&1 || :
  elif [ -z "$arg" ]; then
    echo "ldd=static"
  else
    echo "ldd=loader"
    LC_ALL=C "$arg" --list "$t" 2>&1 || :
  fi ;;
probe)
  echo "arch=$(uname -m)"
  d=$(session | sed -n 's/^DISPLAY=//p' | head -n 1)
  echo "display=${arg2:-$d}" ;;
*)
  exit 87 ;;
esac
)SH";

}  // namespace

std::string_view DeviceShellScript() {
    return kScript;
}
