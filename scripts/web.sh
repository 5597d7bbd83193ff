#!/usr/bin/env bash
# Builds the page (the web target) and serves it on 127.0.0.1 for a browser
# on this computer to open; Ctrl-C stops it. The page reads archives where
# they lie: nothing is uploaded, and the server only hands out the page.
#
#   bash scripts/web.sh [PORT]     (default 8080; PAREX_BUILD_DIR picks the build)
#
# The page also works without a server: open build/web/index.html.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${PAREX_BUILD_DIR:-$source_dir/build}"
port="${1:-8080}"
case "$port" in
  '' | *[!0-9]*) echo "usage: bash scripts/web.sh [PORT]" >&2; exit 2 ;;
esac

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" --target web
echo "parex: the page is at http://127.0.0.1:$port/ (Ctrl-C stops the server)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$build_dir/web"
