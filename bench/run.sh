#!/usr/bin/env bash
# Builds parex, make_archive and the library in release mode, and the
# benchmark's own C programs (the floor, the library's C client, shared and
# static) beside them, then runs the benchmark. Arguments go to bench.py
# (for instance --runs 11 or --scratch DIR).
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${PAREX_BENCH_BUILD_DIR:-$source_dir/build-bench}"

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DPAREX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target parex make_archive parex_shared parex_static \
  >/dev/null
includes=(-I"$source_dir/include" -I"$build_dir/include")
cc -O2 -Wall -o "$build_dir/bench_floor" "$source_dir/bench/floor.c"
cc -O2 -Wall "${includes[@]}" -o "$build_dir/bench_client" "$source_dir/bench/extract_all.c" \
  -L"$build_dir" -lparex -Wl,-rpath,"$build_dir"
cc -O2 -Wall "${includes[@]}" -c -o "$build_dir/bench_client.o" "$source_dir/bench/extract_all.c"
# The static library's own dependencies, as its pkg-config file lists them
# (its Libs.private), but the C++ runtime, which is linked in whole.
private_libs="$(sed -n 's/^Libs.private: //p' "$build_dir/parex.pc" | sed 's/-lstdc++//')"
# shellcheck disable=SC2086 # the list is words
c++ -o "$build_dir/bench_client_static" "$build_dir/bench_client.o" "$build_dir/libparex.a" \
  $private_libs -static-libstdc++ -static-libgcc -pthread
# The Python module over the library just built, copied beside the build
# and compiled, as an installed package is: a module compiled anew at each
# import (where nothing may write its bytecode, as PYTHONDONTWRITEBYTECODE
# asks) would time its compiling too.
rm -rf "$build_dir/python"
mkdir -p "$build_dir/python"
cp -R "$source_dir/python/parex" "$build_dir/python/"
python3 -m compileall -q "$build_dir/python/parex"
export PYTHONPATH="$build_dir/python${PYTHONPATH:+:$PYTHONPATH}"
export PAREX_LIBRARY="$build_dir/libparex.so"
exec python3 "$source_dir/bench/bench.py" --parex "$build_dir/parex" \
  --make-archive "$build_dir/make_archive" --floor "$build_dir/bench_floor" \
  --client "$build_dir/bench_client" --client-static "$build_dir/bench_client_static" "$@"
