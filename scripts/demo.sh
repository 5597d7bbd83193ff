#!/usr/bin/env bash
# Builds parex in the ordinary build folder (build/, or PAREX_BUILD_DIR),
# writes a small sample archive into a scratch folder, unpacks it there, and
# removes the scratch folder at the end. Needs only CMake and a C++20
# compiler: the tests are not built.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${PAREX_BUILD_DIR:-$source_dir/build}"

echo "Building parex in $build_dir ..."
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target parex make_archive -j "$(nproc)" >/dev/null

scratch="$(mktemp -d "${TMPDIR:-/tmp}/parex-demo-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$build_dir/make_archive" sample.par
echo
echo "\$ parex sample.par    (in a scratch folder, removed afterwards)"
"$build_dir/parex" sample.par
echo
echo "\$ ls -l"
ls -l
echo
echo "parex is $build_dir/parex"
echo "On your own archive: $build_dir/parex ARCHIVE unpacks it into the current folder (-l only lists it; --help for the rest)."
