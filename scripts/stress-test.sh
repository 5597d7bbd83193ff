#!/usr/bin/env bash
# The whole suite (scripts/test.sh) with every core kept busy by stress-ng,
# then the page's tests five times in a row under the same load: a test that
# waits on time rather than on the state it checks fails here first. Each
# part's time is printed at the end.
#
#   scripts/stress-test.sh     (as scripts/test.sh: as root, or with sudo
#                               that asks no password, when stress-ng is
#                               to be installed)
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${PAREX_BUILD_DIR:-$source_dir/build}"

if ! command -v stress-ng >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update && apt-get install -y --no-install-recommends stress-ng
  else
    echo "parex: the stress test needs stress-ng: sudo apt-get install stress-ng" >&2
    exit 1
  fi
fi

# One worker per core, each spinning for as long as the run lasts.
stress-ng --cpu 0 --quiet &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null || true' EXIT

seconds_since() { echo $(($(date +%s) - $1)); }

started=$(date +%s)
bash "$source_dir/scripts/test.sh"
suite_seconds=$(seconds_since "$started")

started=$(date +%s)
ctest --test-dir "$build_dir" -L '^web$' --repeat until-fail:5 --output-on-failure
page_seconds=$(seconds_since "$started")

echo
echo "Under load on $(nproc) cores: the suite took ${suite_seconds} s," \
  "the page's tests five times ${page_seconds} s; all passed."
