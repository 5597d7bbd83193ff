#!/usr/bin/env bash
# The hardening part of the test suite, run by scripts/test.sh after the
# ordinary tests:
#   1. the unit, end-to-end, fault and library tests built with
#      AddressSanitizer and UndefinedBehaviorSanitizer, and the Python
#      module's tests against that library (tests/CMakeLists.txt preloads the
#      sanitizer's runtime into the interpreter), any finding ending the run;
#   2. the library's tests built with ThreadSanitizer, the library too: one
#      handle used from several threads at once, as parex.h allows, any
#      race ending the run;
#   3. each fuzz target for PAREX_FUZZ_SECONDS seconds (60 unless set), all
#      three at once, from a seed corpus that our own archive builder writes; a crash
#      fails the suite and its reproducer is kept in build-fuzz/artifacts and
#      printed in base64;
#   4. parex under valgrind's memcheck on the sample archive and a few
#      failing runs, with no error or leak allowed (but for the one pool that
#      the C++ runtime linked into parex keeps to the end).
#
#   scripts/hardening.sh [BUILD_DIR]   BUILD_DIR: the ordinary build (default build/)
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${1:-$source_dir/build}" && pwd)"
sanitize_dir="$source_dir/build-sanitize"
thread_sanitize_dir="$source_dir/build-tsan"
fuzz_dir="$source_dir/build-fuzz"
fuzz_seconds="${PAREX_FUZZ_SECONDS:-60}"
# The fuzz targets, each with the longest input it is given: a scan reads at
# most the directory block and a little past it, a run a few entries' data.
declare -A fuzz_max_len=([fuzz_scan]=8192 [fuzz_run]=16384 [fuzz_pack]=4096)
jobs="$(nproc)"

section() { printf '\n== %s\n' "$*"; }

sanitized_tests() {
  section "tests built with AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S "$source_dir" -B "$sanitize_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAREX_SANITIZE=ON -DPAREX_BUILD_TESTS=ON >/dev/null
  cmake --build "$sanitize_dir" -j "$jobs"
  ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1" \
    LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    ctest --test-dir "$sanitize_dir" --output-on-failure -j "$jobs"
}

# ThreadSanitizer cannot share a process with AddressSanitizer: the library
# and its tests get a build of their own.
thread_sanitized_library_tests() {
  section "the library's tests built with ThreadSanitizer"
  local flags="-fsanitize=thread -fno-omit-frame-pointer -g"
  cmake -S "$source_dir" -B "$thread_sanitize_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPAREX_BUILD_TESTS=ON \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
    -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
  cmake --build "$thread_sanitize_dir" -j "$jobs" --target parex_library_tests
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$thread_sanitize_dir/tests/parex_library_tests"
}

# Runs one fuzz target in the background; its output goes to build-fuzz/NAME.log.
# Its scratch folders go to a memory file system where there is one: on a
# disk, every replaced file would be flushed at its close.
start_fuzzer() {
  local target="$1" max_len="$2" scratch_dir="${TMPDIR:-/tmp}"
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_dir=/dev/shm; fi
  mkdir -p "$fuzz_dir/corpus/$target"
  TMPDIR="$scratch_dir" "$fuzz_dir/fuzz/$target" -max_total_time="$fuzz_seconds" -max_len="$max_len" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$fuzz_dir/artifacts/$target-" \
    "$fuzz_dir/corpus/$target" "$fuzz_dir/seeds" >"$fuzz_dir/$target.log" 2>&1 &
}

# Waits for one fuzz target and reports it; returns non-zero if it failed.
finish_fuzzer() {
  local target="$1" pid="$2" status=0
  wait "$pid" || status=$?
  local runs
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz_dir/$target.log")"
  echo "$target: ${runs:-?} executions in ${fuzz_seconds} s, corpus of $(ls "$fuzz_dir/corpus/$target" | wc -l) inputs"
  if [ "$status" -ne 0 ]; then
    echo "$target FAILED (status $status); the end of its log:"
    tail -n 60 "$fuzz_dir/$target.log"
    local artifact
    for artifact in $(find "$fuzz_dir/artifacts" -name "$target-*" -newer "$fuzz_dir/started"); do
      echo "reproducer kept at $artifact, in base64:"
      base64 "$artifact"
    done
    return 1
  fi
}

build_fuzzers() {
  cmake -S "$source_dir" -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DPAREX_FUZZ=ON -DPAREX_BUILD_TESTS=OFF >/dev/null
  cmake --build "$fuzz_dir" -j "$jobs" --target "${!fuzz_max_len[@]}" make_fuzz_seeds
  rm -rf "$fuzz_dir/seeds"
  mkdir -p "$fuzz_dir/seeds" "$fuzz_dir/artifacts"
  "$fuzz_dir/fuzz/make_fuzz_seeds" "$fuzz_dir/seeds"
}

# Runs parex under memcheck in the scratch folder and checks its status.
memcheck() {
  local want="$1" status=0
  shift
  (cd "$scratch/out" && "$@") >/dev/null 2>"$scratch/memcheck.log" || status=$?
  if [ "$status" -ne "$want" ]; then
    echo "valgrind: status $status, not $want, for: $*"
    cat "$scratch/memcheck.log"
    return 1
  fi
  echo "valgrind clean, status $status: ${*: -1}"
}

passed=0
failed=0
scratch=""
suppressions=""
finished=""
# The last line is the verdict, on every ending: a check that failed is
# counted and the rest go on, and a step outside the checks that fails (a
# making of the valgrind inputs, an interrupt) ends the script and is
# counted as one more failure.
finish() {
  local status=$?
  set +e
  if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
  if [ -n "$suppressions" ]; then rm -f "$suppressions"; fi
  if [ -z "$finished" ]; then
    failed=$((failed + 1))
    echo "FAILED: hardening ended early (status $status)"
  fi
  echo
  echo "hardening: $passed passed, $failed failed"
  if [ "$status" -ne 0 ]; then exit "$status"; fi
  if [ "$failed" -ne 0 ]; then exit 1; fi
}
trap finish EXIT
# Runs one check with errexit in a subshell and counts it; a failing check
# does not stop the others.
check() {
  local status
  set +e
  (set -e && "$@")
  status=$?
  set -e
  count "$status" "$*"
}
count() {
  if [ "$1" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $2"
  fi
}

# Some cases run parex as another user, who may not reach a checkout in a
# home of mode 0700: LeakSanitizer's suppressions go where every user may
# read them (removed at the end).
suppressions="$(mktemp "${TMPDIR:-/tmp}/parex-lsan-XXXXXX.supp")"
cp "$source_dir/scripts/lsan.supp" "$suppressions"
chmod 644 "$suppressions"
check sanitized_tests
check thread_sanitized_library_tests

section "fuzz targets, ${fuzz_seconds} s each, at once"
if (set -e && build_fuzzers); then
  touch "$fuzz_dir/started"
  declare -A fuzzer_pids
  for target in "${!fuzz_max_len[@]}"; do
    start_fuzzer "$target" "${fuzz_max_len[$target]}"
    fuzzer_pids[$target]=$!
  done
  for target in $(printf '%s\n' "${!fuzz_max_len[@]}" | sort); do
    status=0 && finish_fuzzer "$target" "${fuzzer_pids[$target]}" || status=$?
    count "$status" "$target"
  done
else
  for target in $(printf '%s\n' "${!fuzz_max_len[@]}" | sort); do count 1 "$target (not built)"; done
fi

section "parex under valgrind"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/parex-valgrind-XXXXXX")"
mkdir "$scratch/out"
"$build_dir/make_archive" "$scratch/sample.par"
"$build_dir/make_archive" "$scratch/uniform.par" 3 200000
# Status 99 marks a memcheck error, apart from parex's own 0, 1 and 2.
valgrind=(valgrind --tool=memcheck --error-exitcode=99 --suppressions="$source_dir/scripts/valgrind.supp"
  --leak-check=full --show-leak-kinds=all
  --errors-for-leak-kinds=all -q "$build_dir/parex")
check memcheck 0 "${valgrind[@]}" "$scratch/sample.par"
check memcheck 0 "${valgrind[@]}" "$scratch/uniform.par"
# Packing: the files just unpacked, repacked in the order of their archive.
check memcheck 0 "${valgrind[@]}" -c --like="$scratch/uniform.par" "$scratch/repacked.par"
check cmp "$scratch/uniform.par" "$scratch/repacked.par"
check memcheck 1 "${valgrind[@]}" "$scratch/missing.par"
check memcheck 1 "${valgrind[@]}"
# A file-size limit of 100 KiB makes the first entry's write fail: status 2.
check memcheck 2 bash -c 'ulimit -f 100 && exec "$@"' - "${valgrind[@]}" "$scratch/uniform.par"

finished=1
