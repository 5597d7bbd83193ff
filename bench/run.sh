#!/usr/bin/env bash
# Builds parex and make_archive in release mode and runs the benchmark.
# Arguments go to bench.py (for instance --runs 11 or --scratch DIR).
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${PAREX_BENCH_BUILD_DIR:-$source_dir/build-bench}"

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DPAREX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target parex make_archive >/dev/null
exec python3 "$source_dir/bench/bench.py" --parex "$build_dir/parex" \
  --make-archive "$build_dir/make_archive" "$@"
