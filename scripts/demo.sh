#!/usr/bin/env bash
# Builds parex in the ordinary build folder (build/, or PAREX_BUILD_DIR),
# writes a small sample archive into the folder demo/ inside it and unpacks
# it there. Both stay, so that the other options can be tried on them; a new
# run of the demo makes that folder anew. Needs only CMake, make and a C++20
# compiler: the tests are not built.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${PAREX_BUILD_DIR:-$source_dir/build}"

echo "Building parex in $build_dir ..."
cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target parex make_archive -j "$(nproc)" >/dev/null
build_dir="$(cd "$build_dir" && pwd)"

# Only the demo writes here, so removing what an earlier run left is safe.
demo_dir="$build_dir/demo"
rm -rf "$demo_dir"
mkdir "$demo_dir"
cd "$demo_dir"
"$build_dir/make_archive" sample.par
echo
echo "\$ cd $demo_dir"
echo "\$ parex sample.par"
"$build_dir/parex" sample.par
echo
echo "\$ ls -l"
ls -l
echo
echo "parex is $build_dir/parex."
echo "The sample archive and the files it held stay in $demo_dir; try there:"
echo "  ../parex -l sample.par                   list it only"
echo "  ../parex -t sample.par                   check it"
echo "  ../parex -l --json sample.par            list it as JSON, the figures in decimal"
echo "  ../parex -d copy sample.par              unpack it into the folder copy"
echo "  ../parex -c --like=sample.par again.par  pack the files again (cmp sample.par again.par)"
echo "On your own archive: $build_dir/parex ARCHIVE unpacks it into the current folder (--help for the rest)."
