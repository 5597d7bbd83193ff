#!/usr/bin/env bash
# Builds parex and its tests and runs the whole suite: the ordinary tests,
# then the sanitized tests, the fuzz targets and valgrind (scripts/hardening.sh).
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${PAREX_BUILD_DIR:-$source_dir/build}"
jobs="$(nproc)"

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
bash "$source_dir/scripts/hardening.sh" "$build_dir"
