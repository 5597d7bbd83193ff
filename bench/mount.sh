#!/usr/bin/env bash
# Builds parex, parex-mount and make_archive in release mode (in
# build-bench/, as run.sh does) and runs bench/mount.py: a 512 MiB entry
# read through the mount against the same bytes read from a plain file.
# Needs /dev/fuse and fusermount3 (Debian: fuse3). Arguments go to
# mount.py (for instance --runs 21 or --scratch DIR).
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${PAREX_BENCH_BUILD_DIR:-$source_dir/build-bench}"

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DPAREX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target parex parex-mount make_archive >/dev/null
exec python3 "$source_dir/bench/mount.py" --mount "$build_dir/parex-mount" \
  --parex "$build_dir/parex" --make-archive "$build_dir/make_archive" "$@"
