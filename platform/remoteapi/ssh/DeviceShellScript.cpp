/*
 * Holds the device-side half of the link as one shell script, handed out as text. A prologue, run
 * for every operation, sets the root, drops the five fixed arguments and joins the remaining
 * components into p, stopping at symbolic links and missing folders. Only then does the case on op
 * choose the work, so the branches rely on p having been walked. Results go to stdout and failures
 * into the exit status. The helper session searches the environments of the user's own processes
 * for a display; start, startentry and probe use it, while single refuses files with several hard
 * links before they are written.
 */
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
startentry)
  # The path to the agent is checked by the prologue; arg: "on <words>" or
  # "off"; arg2: the display of the link, as for start.
  want=${arg%% *}; words=${arg#on}
  conf=${XDG_CONFIG_HOME:-$HOME/.config}
  unit=$conf/systemd/user/vistrel-agent.service
  desk=$conf/autostart/vistrel-agent.desktop
  tab=/etc/inittab
  mark=VISTREL_START_ENTRY=1
  if [ -z "${XDG_RUNTIME_DIR-}" ] && [ -d "/run/user/$(id -u)" ]; then
    XDG_RUNTIME_DIR=/run/user/$(id -u); export XDG_RUNTIME_DIR
  fi
  sd() { command -v systemctl > /dev/null 2>&1 && systemctl --user show-environment > /dev/null 2>&1; }
  # What an earlier Connect To Device made goes first: at most one entry stays.
  if [ -f "$unit" ]; then
    sd && systemctl --user disable vistrel-agent.service > /dev/null 2>&1
    rm -f "$unit" || exit 5
    sd && systemctl --user daemon-reload > /dev/null 2>&1
  fi
  rm -f "$desk" || exit 5
  if [ -f "$tab" ] && grep -q "$mark" "$tab" 2> /dev/null; then
    grep -v "$mark" "$tab" > "$tab.vistrel-new" && cat "$tab.vistrel-new" > "$tab"; s=$?
    rm -f "$tab.vistrel-new"
    [ "$s" -eq 0 ] || exit 5
  fi
  if [ "$want" != on ]; then echo "entry=none"; exit 0; fi
  [ -f "$p" ] && [ -x "$p" ] || exit 2
  # Written unquoted into three formats: only names that none of them quotes.
  case $p in *[!A-Za-z0-9._/+-]*) exit 123 ;; esac
  case $words in *[!A-Za-z0-9._/+=:\ -]*) exit 123 ;; esac
  if sd; then
    mkdir -p "${unit%/*}" || exit 5
    printf '%s\n' '[Unit]' 'Description=Vistrel agent (Start the agent with the device)' \
      'After=graphical-session.target' '' '[Service]' "WorkingDirectory=$root" \
      "Environment=VISTREL_DEVICE_ROOT=$root HOME=$root" "ExecStart=$p$words" '' \
      '[Install]' 'WantedBy=default.target' > "$unit" || exit 5
    systemctl --user daemon-reload > /dev/null 2>&1
    systemctl --user enable vistrel-agent.service > /dev/null 2>&1 || { rm -f "$unit"; exit 5; }
    echo "entry=systemd"
  elif session > /dev/null; then
    mkdir -p "${desk%/*}" || exit 5
    printf '%s\n' '[Desktop Entry]' 'Type=Application' 'Name=Vistrel agent' \
      'Comment=Start the agent with the device' "Path=$root" \
      "Exec=env $mark VISTREL_DEVICE_ROOT=$root HOME=$root $p$words" 'NoDisplay=true' \
      > "$desk" || exit 5
    echo "entry=xdg"
  elif [ -f "$tab" ] &&
       case $(readlink -f /sbin/init 2> /dev/null) in */busybox) true ;; *) false ;; esac; then
    [ -w "$tab" ] || exit 5
    printf '::once:env %s VISTREL_DEVICE_ROOT=%s HOME=%s %s%s > /dev/null 2>&1\n' \
      "$mark" "$root" "$root" "$p" "$words" >> "$tab" || exit 5
    echo "entry=inittab"
  else
    exit 50
  fi ;;
endagent)
  # Every process of this user that runs the program of the path: TERM, and
  # KILL after 2 s to what is left.
  n=0; pids=; left=
  for e in /proc/[0-9]*/exe; do
    d=${e%/exe}; q=${d#/proc/}
    [ "$q" = "$$" ] && continue
    [ -O "$d" ] || continue
    x=$(readlink "$e" 2> /dev/null) || continue
    case $x in "$p"|"$p (deleted)") ;; *) continue ;; esac
    kill "$q" 2> /dev/null && { pids="$pids $q"; n=$((n + 1)); }
  done
  i=0
  while [ -n "$pids" ] && [ "$i" -lt 20 ]; do
    left=
    for q in $pids; do
      # A zombie has ended: only its parent's reaping is left.
      t=$(cat "/proc/$q/stat" 2> /dev/null) || continue
      t=${t##*) }
      [ "${t%% *}" = Z ] || left="$left $q"
    done
    [ -z "$left" ] && break
    sleep 0.1; i=$((i + 1))
  done
  for q in $left; do kill -9 "$q" 2> /dev/null; done
  echo "ended=$n" ;;
probe)
  echo "arch=$(uname -m)"
  d=$(session | sed -n 's/^DISPLAY=//p' | head -n 1)
  echo "display=${arg2:-$d}" ;;
*)
  exit 87 ;;
esac
)SH";

}  // namespace

// The branches split their arguments by position. For create, "new:w:x" gives disp=new, w=w and
// x=x; a file that appears between the existence test and the creation still gives 80, because set
// -C refuses to overwrite it. For read, offset 0 becomes tail -c +1, as tail counts bytes from 1.
// For startentry, "on --a" leaves words as " --a" with its leading space, which is why the entries
// join $p$words without one. append, put and libs read stdin to its end, so the sender must close
// it before they can finish.
std::string_view DeviceShellScript() {
    // The view points at a string literal and stays valid for the life of the program. An edit to
    // the text must keep some orders: put writes a temporary file and renames it, so the old
    // program stays in place until the new one is complete; start adds the DISPLAY from arg2 after
    // the session's values, so that it wins; startentry removes old entries before making one.
    // endagent polls 20 times with 0.1 s between, which makes its 2 s, and also matches "$p
    // (deleted)", the form Linux shows for a running program whose file was replaced.
    return kScript;
}
