/*
 * Holds the shell script that receives a file on the device, as one string literal, and hands it
 * out as a view of static storage that stays valid for the whole run of the program.
 */
#include "viewer/deploy/DeviceFileScript.h"

namespace {

// The words arrive as $1 to $6, so their order is fixed with the caller. "set -C" makes ">" fail
// on an existing file; it runs in a subshell so that the option ends there. When ln fails, a
// target that exists means the next number, and one that does not means the file system may lack
// hard links. The -L test finds dangling symbolic links, which -e reports as missing.
constexpr char kScript[] = R"SCRIPT(op=$1 dir=$2 stem=$3 ext=$4 part=$5 size=$6
case $dir in
/*) ;;
*) if [ -z "$HOME" ]; then
       echo "the device user has no home folder" >&2
       exit 3
   fi ;;
esac
case $dir in
'~') dir=$HOME ;;
'~/'*) dir=$HOME/${dir#'~/'} ;;
esac
case $dir in
/*) ;;
'') dir=$HOME ;;
*) dir=$HOME/$dir ;;
esac
case $part in
''|*/*|.|..) exit 9 ;;
esac
tmp=$dir/$part
if [ "$op" = drop ]; then
    rm -f -- "$tmp"
    exit 0
fi
case $stem$ext in
''|*/*|.|..) exit 9 ;;
esac
mkdir -p -- "$dir" || exit 3
trap 'rm -f -- "$tmp"; exit 4' HUP INT TERM PIPE
(set -C; : > "$tmp") || exit 5
if ! cat >> "$tmp"; then
    rm -f -- "$tmp"
    exit 6
fi
got=$(wc -c < "$tmp" | tr -dc 0-9)
if [ "$got" != "$size" ]; then
    rm -f -- "$tmp"
    echo "the file arrived incomplete ($got of $size bytes)" >&2
    exit 7
fi
n=0
while :; do
    if [ "$n" -eq 0 ]; then
        name=$stem$ext
    else
        name="$stem ($n)$ext"
    fi
    target=$dir/$name
    if ln -- "$tmp" "$target" 2>/dev/null; then
        break
    fi
    if [ ! -e "$target" ] && [ ! -L "$target" ]; then
        if (set -C; : > "$target") 2>/dev/null; then
            if mv -f -- "$tmp" "$target"; then
                break
            fi
            rm -f -- "$target" "$tmp"
            exit 8
        fi
        if [ ! -e "$target" ] && [ ! -L "$target" ]; then
            rm -f -- "$tmp"
            echo "no file named $name can be made in $dir" >&2
            exit 8
        fi
    fi
    n=$((n + 1))
    if [ "$n" -gt 9999 ]; then
        rm -f -- "$tmp"
        echo "every numbered name is taken" >&2
        exit 8
    fi
done
rm -f -- "$tmp"
trap - HUP INT TERM PIPE
printf 'number=%s\n' "$n"
)SCRIPT";

}  // namespace

std::string_view DeviceFileScript() {
    // The length leaves out the literal's closing NUL, which is no part of the script.
    return {kScript, sizeof kScript - 1};
}
