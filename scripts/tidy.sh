#!/usr/bin/env bash
# The source checks of CI: clang-format (the repo's .clang-format) over every
# tracked C++ file, and clang-tidy (.clang-tidy) over the product folders with
# the release build's compile_commands.json, in parallel.
#
#   scripts/tidy.sh [format|tidy|all] [jobs]     default: all, 8 jobs
#
# Exit status 0 when the checks run are clean; the findings are printed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
what=${1:-all}
jobs=${2:-8}
cd "$here"
status=0

if [[ "$what" == format || "$what" == all ]]; then
  if ! git ls-files -z '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run -Werror; then
    echo "clang-format: the files above are not formatted (clang-format -i FILE)"
    status=1
  fi
fi

if [[ "$what" == tidy || "$what" == all ]]; then
  database=build/release/compile_commands.json
  if [[ ! -f "$database" ]]; then
    echo "clang-tidy: $database is missing (scripts/setup.sh release makes it)"
    exit 1
  fi
  # The product's translation units; tests, benchmarks, fuzz targets and
  # generated files are not checked.
  log=build/release/clang-tidy.log
  if ! run-clang-tidy -p build/release -j "$jobs" -quiet \
       "^$here/(core|transport|session|platform|qtprogram|agent|viewer)/" >"$log" 2>&1; then
    sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E -A3 '(warning|error):' | head -200
    echo "clang-tidy: findings above ($log)"
    status=1
  fi
fi
exit $status
