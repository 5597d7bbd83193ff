#!/usr/bin/env bash
# Builds parex and its tests and runs the whole suite: the ordinary tests,
# natively and against the Windows build (parex.exe) under Wine; the
# release (scripts/release.sh), made twice and compared, and installed on a
# fresh Debian and in a fresh Wine prefix; then the sanitized tests, the
# fuzz targets and valgrind (scripts/hardening.sh).
#
# It first installs what the suite needs (scripts/setup.sh, from the list in
# scripts/dependencies.txt), or stops, before building, with the one command
# that does. Where the packages cannot be checked (no dpkg), the Windows tests
# are skipped, with a line that says so, when their tools are missing.
#
# The page's tests (web.Page.*, web.App.*, in headless Chromium and Firefox)
# need Debian's emscripten, chromium and firefox-esr, and Node.js with npm;
# where one is missing they are skipped with a line that says so, as the
# Windows tests are, unless PAREX_REQUIRE_WEB_TESTS is set (CI sets both),
# when the run fails.
#
# parex-mount's tests (label mount) need FUSE: /dev/fuse, fusermount3
# (Debian: fuse3) and libfuse3 to build against (libfuse3-dev); where one
# is missing they are skipped with a line that says so, unless
# PAREX_REQUIRE_MOUNT_TESTS is set (CI sets it), when the run fails.
#
# The release needs the tools of both (it cross-builds parex.exe and builds
# the page); where either is skipped, so is the release, with a line that
# says so.
#
# The run is a row of steps (the set-up, the Windows build, the native build,
# the tests, the release and its checks, the hardening); the first that
# fails ends it.
#
#   scripts/test.sh [STEP]   STEP: set-up, build, tests, release or hardening
#
# With a STEP, that part alone runs (the set-up's checks of what is missing
# come first in every case, as they decide what is skipped): `build` makes
# both builds, `tests` runs CTest over them, `release` makes the release and
# its checks, `hardening` runs scripts/hardening.sh. A step after `build`
# needs the builds in place; one kind of test alone: `ctest --test-dir build
# -L LABEL` (README.md names the labels). Its last line says how the whole suite ended, in the form
# of the hardening's own verdict: `suite: N passed, N failed` (`, N
# skipped`: one for the Windows tests, one for the page's, one for the
# mount's, one for the release, each when left out), after a line naming each step that passed
# and one naming the step that failed. An exit trap writes it, so it comes on every ending: a
# failure, an interrupt, or success.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${PAREX_BUILD_DIR:-$source_dir/build}"
windows_build_dir="${PAREX_WINDOWS_BUILD_DIR:-$source_dir/build-windows}"
jobs="$(nproc)"
only_step="${1:-}"
case "$only_step" in
  "" | set-up | build | tests | release | hardening) ;;
  *)
    echo "usage: scripts/test.sh [set-up|build|tests|release|hardening]" >&2
    exit 1
    ;;
esac

# Whether the step named runs: every step without a STEP.
wanted() { [ -z "$only_step" ] || [ "$only_step" = "$1" ]; }

steps_passed=()
steps_skipped=0
current_step=""
wine_server_started=""

# Runs one step: a failure inside it ends the script (errexit), and the
# trap below finds its name still in current_step.
step() {
  current_step="$1"
  shift
  "$@"
  steps_passed+=("$current_step")
  current_step=""
}

finish() {
  local status=$? failed=0
  set +e
  # The server of our own prefix, started by the first Wine run.
  if [ -n "$wine_server_started" ]; then wineserver -k 2>/dev/null; fi
  echo
  if [ -n "$current_step" ]; then
    echo "FAILED: $current_step (status $status)"
    failed=1
  elif [ "$status" -ne 0 ]; then
    echo "FAILED: between the steps (status $status)"
    failed=1
  fi
  if [ -n "$windows_skipped" ]; then
    echo "Windows tests skipped: $windows_skipped; only the native tests ran."
  fi
  if [ -n "$web_skipped" ]; then echo "Web tests skipped: $web_skipped."; fi
  if [ -n "$mount_skipped" ]; then echo "Mount tests skipped: $mount_skipped."; fi
  if [ -n "$release_skipped" ]; then echo "Release skipped: $release_skipped."; fi
  local joined
  joined="$(printf ', %s' "${steps_passed[@]}")"
  [ "${#steps_passed[@]}" -gt 0 ] && echo "Passed: ${joined#, }."
  local skipped=""
  [ "$steps_skipped" -gt 0 ] && skipped=", $steps_skipped skipped"
  echo "suite: ${#steps_passed[@]} passed, $failed failed$skipped"
  exit "$status"
}
windows_skipped=""
web_skipped=""
mount_skipped=""
release_skipped=""
trap finish EXIT

step "set-up" bash "$source_dir/scripts/setup.sh"

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  windows_skipped="the cross compiler x86_64-w64-mingw32-g++-posix is not installed"
elif ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
  windows_skipped="wine is not installed"
elif [ "$(LC_ALL=ja_JP.UTF-8 locale charmap 2>/dev/null)" != "UTF-8" ]; then
  windows_skipped="the locale ja_JP.UTF-8 is missing (localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 makes it)"
fi

if ! command -v em++ >/dev/null; then
  web_skipped="em++ is not installed (Debian: emscripten)"
elif ! command -v chromium >/dev/null; then
  web_skipped="chromium is not installed (Debian: chromium)"
elif ! command -v firefox-esr >/dev/null; then
  web_skipped="firefox-esr is not installed (Debian: firefox-esr)"
elif ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  web_skipped="Node.js with npm is not installed"
fi
if [ -n "$web_skipped" ] && [ -n "${PAREX_REQUIRE_WEB_TESTS:-}" ]; then
  current_step="the page's build"
  echo "The web tests cannot run: $web_skipped." >&2
  exit 1
elif [ -n "$web_skipped" ]; then
  echo "Web tests skipped: $web_skipped."
  steps_skipped=$((steps_skipped + 1))
fi

if [ ! -c /dev/fuse ]; then
  mount_skipped="there is no /dev/fuse"
elif ! command -v fusermount3 >/dev/null; then
  mount_skipped="fusermount3 is not installed (Debian: fuse3)"
elif ! pkg-config --exists fuse3 2>/dev/null; then
  mount_skipped="libfuse3 is not installed (Debian: libfuse3-dev)"
fi
if [ -n "$mount_skipped" ] && [ -n "${PAREX_REQUIRE_MOUNT_TESTS:-}" ]; then
  current_step="the mount's tests"
  echo "The mount tests cannot run: $mount_skipped." >&2
  exit 1
elif [ -n "$mount_skipped" ]; then
  echo "Mount tests skipped: $mount_skipped."
  steps_skipped=$((steps_skipped + 1))
fi

# The Windows build; the Wine session that its tests share.
windows_build() {
  cmake -S "$source_dir" -B "$windows_build_dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-mingw64.cmake"
  # The program, and both libraries for the install test of parex.dll.
  cmake --build "$windows_build_dir" --target parex parex_shared parex_static -j "$jobs"
  wine_session
}

# One prefix of our own for the whole run, beside the build, whoever runs
# this and wherever HOME points; one persistent server for it, so that no
# run waits for Wine's helpers to let go of its pipes.
wine_session() {
  export WINEPREFIX="$windows_build_dir/wineprefix"
  export WINEDEBUG=-all
  wine_server_started=1
  mkdir -p "$WINEPREFIX"
  # Wine's processes run without address space randomization, as the tests
  # run them (tests/e2e_harness.cc says why): its heap could otherwise cover
  # the address where Wine maps its shared data, and the run would die.
  fixed_layout=(setarch "$(uname -m)" -R)
  # A first run makes or updates the prefix (several seconds), before any
  # test's deadline runs; the update goes on in processes of its own after
  # that run, so wait until every one of them, and the server, has ended.
  "${fixed_layout[@]}" wine "$windows_build_dir/parex.exe" </dev/null >/dev/null 2>&1 || true
  wineserver -w
  if ! wineserver -p 2>/dev/null; then
    echo "Using the wineserver that already runs for $WINEPREFIX"
  fi
  # The first run on a new server starts Wine's session: wineboot, then the
  # services, which keep that run's standard error open as long as they run
  # and re-make the prefix's serial port links, while every other run that
  # starts meanwhile waits for wineboot. Let a run of our own be that first
  # one, in the tests' locale and with no stream that a test reads, so that
  # no test starts the session or shares its start.
  LC_ALL=ja_JP.UTF-8 "${fixed_layout[@]}" wine "$windows_build_dir/parex.exe" </dev/null >/dev/null 2>&1 || true
}

native_build() {
  cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DPAREX_BUILD_TESTS=ON "${windows_options[@]}"
  cmake --build "$build_dir" -j "$jobs"
}

# A step after the builds, run alone, finds them in place or says which
# step makes them.
need_builds() {
  local missing=""
  [ -f "$build_dir/CTestTestfile.cmake" ] || missing="$build_dir"
  if [ -z "$windows_skipped" ] && [ ! -f "$windows_build_dir/parex.exe" ]; then
    missing="${missing:+$missing and }$windows_build_dir"
  fi
  if [ -n "$missing" ]; then
    echo "No build in $missing: bash scripts/test.sh build makes it." >&2
    return 1
  fi
}

windows_options=(-DPAREX_WINDOWS_EXE= -DPAREX_WINEPREFIX=)
if [ -n "$windows_skipped" ] && [ -n "${PAREX_REQUIRE_WINDOWS_TESTS:-}" ]; then
  current_step="the Windows build"
  echo "The Windows tests cannot run: $windows_skipped." >&2
  exit 1
elif [ -n "$windows_skipped" ]; then
  echo "Windows tests skipped: $windows_skipped."
  steps_skipped=$((steps_skipped + 1))
else
  windows_options=(-DPAREX_WINDOWS_EXE="$windows_build_dir/parex.exe" \
    -DPAREX_WINEPREFIX="$windows_build_dir/wineprefix")
fi

if wanted build; then
  if [ -z "$windows_skipped" ]; then step "the Windows build" windows_build; fi
  step "the native build" native_build
elif [ -n "$only_step" ] && [ "$only_step" != set-up ]; then
  step "the builds in place" need_builds
  # The Windows tests and the release's Wine check share the session.
  if [ -z "$windows_skipped" ] && [ "$only_step" != hardening ]; then
    step "the Wine session" wine_session
  fi
fi
if wanted tests; then
  if [ -n "$windows_skipped" ]; then
    step "the tests" ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
  else
    step "the tests (natively and under Wine)" ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
  fi
fi

# The release (scripts/release.sh, into dist/), made a second time in
# another folder and compared byte for byte, then installed as users
# install it: the Debian packages into a fresh Debian, the Windows zip into
# a fresh Wine prefix.
if ! wanted release; then
  :
elif [ -n "$windows_skipped$web_skipped" ]; then
  release_skipped="it builds parex.exe and the page, whose tools are missing"
  echo "Release skipped: $release_skipped."
  steps_skipped=$((steps_skipped + 1))
else
  step "the release" bash "$source_dir/scripts/release.sh"
  step "the release made again elsewhere (the same bytes)" \
    bash "$source_dir/tests/check_release_reproducible.sh" "$source_dir" "$build_dir/release-again"
  step "the Debian packages installed and used" \
    bash "$source_dir/tests/check_release_debian.sh" "$source_dir/dist" "$build_dir/release-debian" \
    "$build_dir/parex" "$build_dir/make_archive"
  step "the page's zip (the page the browser tests ran)" \
    cmake -DZIP="$(echo "$source_dir"/dist/parex-*-web.zip)" -DWEB_DIR="$build_dir/web" \
    -DSCRATCH="$build_dir/release-web" -P "$source_dir/tests/check_release_web.cmake"
  step "the Windows zip installed and used under Wine" \
    cmake -DZIP="$(echo "$source_dir"/dist/parex-*-win64.zip)" -DSCRATCH="$build_dir/release-windows" \
    -DCC="$(command -v x86_64-w64-mingw32-gcc-posix)" \
    -DOBJDUMP="$(command -v x86_64-w64-mingw32-objdump)" -DWINE="$(command -v wine)" \
    -DWINESERVER="$(command -v wineserver)" -DCLIENT="$source_dir/tests/library_client.c" \
    -DPAREX="$build_dir/parex" -DMAKE_ARCHIVE="$build_dir/make_archive" \
    -P "$source_dir/tests/check_release_windows.cmake"
fi
if wanted hardening; then
  step "the hardening" bash "$source_dir/scripts/hardening.sh" "$build_dir"
fi
