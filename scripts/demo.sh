#!/usr/bin/env bash
# Builds parex, writes a small sample archive into a scratch folder and
# unpacks it there.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${PAREX_DEMO_BUILD_DIR:-$source_dir/build-demo}"

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DPAREX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target parex make_archive -j "$(nproc)" >/dev/null

scratch="$(mktemp -d "${TMPDIR:-/tmp}/parex-demo-XXXXXX")"
cd "$scratch"
"$build_dir/make_archive" sample.par
echo "\$ parex sample.par    (in $scratch)"
"$build_dir/parex" sample.par
echo
echo "\$ ls -l"
ls -l
