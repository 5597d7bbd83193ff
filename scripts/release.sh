#!/usr/bin/env bash
# Makes the release of the commit checked out here, into dist/:
#
#   parex-VERSION.tar.gz          the sources of the commit, as `git archive` gives them
#   parex_VERSION-1_ARCH.deb, libparex2_..., libparex-dev_..., python3-parex_...,
#   parex-mount_...               the Debian packages (the program, the shared
#                                 library, its development files, the Python
#                                 module, the mount)
#   parex-VERSION-win64.zip       parex.exe, parex.dll with parex.h and its import
#                                 library, the Python module, the manual, README and licence
#   parex-VERSION-web.zip         the browser page
#   parex-VERSION-py3-none-linux_x86_64.whl, parex-VERSION-py3-none-win_amd64.whl
#                                 the Python module with libparex inside, for
#                                 pip install into any environment
#   SHA256SUMS                    the checksums of the files above
#
# VERSION is the one of project() in CMakeLists.txt, which `parex -V` prints.
# Everything is built from the tarball, unpacked in build-release/ (made
# anew each run), with the README's cmake commands, so what is not committed
# is in no file of the release. lintian checks the packages: an error or a
# warning fails the release.
#
# Two runs, from two folders, at two times, give the same bytes: every date
# is the commit's (SOURCE_DATE_EPOCH), build paths are mapped away
# (-ffile-prefix-map), PE files carry no link time, and every archive lists
# its members sorted, with fixed times, owners and permissions.
# tests/check_release_reproducible.sh checks it; docs/release.md says more.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
work="$source_dir/build-release"
dist="$source_dir/dist"
jobs="$(nproc)"

fail() {
  echo "release: $*" >&2
  exit 1
}
# Build flags hold the work folder's path (to map it away), and they are
# split at spaces.
case "$work" in
  *[[:space:]]*) fail "the path of this folder holds a space: $source_dir" ;;
esac

# What the release runs, and the Debian package each comes from.
required_tools=(
  "git git" "cmake cmake" "make make" "g++ g++" "python3 python3"
  "x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix"
  "x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64"
  "dpkg-deb dpkg" "dpkg-gencontrol dpkg-dev" "lintian lintian"
  "zip zip" "groff groff-base" "man2html man2html-base" "em++ emscripten" "npm npm"
  "strip binutils" "objdump binutils")
missing=()
for pair in "${required_tools[@]}"; do
  command -v "${pair% *}" >/dev/null || missing+=("${pair#* }")
done
[ "${#missing[@]}" -eq 0 ] || fail "missing tools; install them with: apt-get install ${missing[*]}"
# parex-mount is built against libfuse3; a build without it would leave
# the package out.
pkg-config --exists fuse3 2>/dev/null ||
  fail "libfuse3 is missing; install it with: apt-get install libfuse3-dev pkgconf"

# The same bytes whoever runs this, wherever, whenever: one time zone, one
# collation, the commit's time for every date, and files that no umask
# leaves unreadable.
export TZ=UTC LC_ALL=C.UTF-8 LANG=C.UTF-8
unset LANGUAGE
umask 022
cd "$source_dir"
commit="$(git rev-parse --verify HEAD)"
SOURCE_DATE_EPOCH="$(git log -1 --format=%ct "$commit")"
export SOURCE_DATE_EPOCH
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release: the working tree has changes that are not committed; the release leaves them out"
fi

# The version: project() in CMakeLists.txt of the commit. The build's
# parex -V and the configured project must say the same (checked below).
version="$(git show "$commit:CMakeLists.txt" |
  sed -n 's/^project(parex VERSION \([0-9][0-9.]*\)[ )].*/\1/p')"
[ -n "$version" ] || fail "no version in project() of CMakeLists.txt"
# The Debian revision: the first packaging of each version.
debian_version="$version-1"
name="parex-$version"
echo "release: $name of commit $commit, dated $(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T') UTC"

rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"

# Touches every file and folder under $1 to the commit's time.
set_times() {
  find "$1" -exec touch --no-dereference -d "@$SOURCE_DATE_EPOCH" {} +
}

# Zips the folder $2 (its last component is the archive's top folder) into
# $1: members sorted, times the commit's, no owners nor extra attributes.
make_zip() {
  local out="$1" folder="$2"
  set_times "$folder"
  (cd "$(dirname "$folder")" &&
    find "$(basename "$folder")" -type f | LC_ALL=C sort | zip -q -X -D -9 "$out" -@)
}

# Runs a command with its output in the log file $1; shows the log's end
# when it fails.
logged() {
  local log="$1"
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -40 "$log" >&2
    fail "$* failed (the whole log: $log)"
  fi
}

# Gives the text file $1 CR LF line ends.
to_crlf() {
  sed -i -e 's/\r$//' -e 's/$/\r/' "$1"
}

# --- The Debian packages ---------------------------------------------------
# The installed tree of the Linux build split the Debian way, each package
# built as dpkg-buildpackage would build it: its files stripped, compressed
# and given Debian's permissions, its control file from packaging/debian/
# by dpkg-gencontrol, its dependencies from dpkg-shlibdeps.

# Moves each PATH (a glob under the installed tree) into package PACKAGE.
claim() {
  local package="$1" path
  shift
  for path in "$@"; do
    local matched=0 found
    for found in "$linux_stage"/$path; do
      [ -e "$found" ] || [ -L "$found" ] || continue
      local relative="${found#"$linux_stage"/}"
      mkdir -p "$debian_work/debian/$package/$(dirname "$relative")"
      mv "$found" "$debian_work/debian/$package/$relative"
      matched=1
    done
    [ "$matched" -eq 1 ] || fail "the install put no $path for $package"
  done
}

write_debian_changelog() {
  local maintainer
  maintainer="$(sed -n 's/^Maintainer: //p' "$packaging/debian/control")"
  printf '%s\n\n  * %s\n\n -- %s  %s\n' "parex ($debian_version) unstable; urgency=medium" \
    "Release $version; what changed is in changelog.gz beside this file." \
    "$maintainer" "$(date -R -u -d "@$SOURCE_DATE_EPOCH")"
}

write_debian_copyright() {
  printf '%s\n\n' "parex $version, packaged by its developers from $name.tar.gz." \
    "Copyright: the parex developers" "License: MIT, as follows."
  cat "$sources/LICENSE"
}

# Whether the file $1 is an ELF object.
is_elf() {
  [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' ')" = "7f454c46" ]
}

# Strips a package's binaries as dh_strip does: programs and shared
# libraries of their symbols (a shared library keeps those it exports),
# static libraries of their debugging sections only.
strip_package() {
  local root="$1" file
  local sections=(--remove-section=.comment --remove-section=.note)
  while IFS= read -r -d '' file; do
    case "$file" in
      *.a) strip --strip-debug "${sections[@]}" --enable-deterministic-archives "$file" ;;
      *.so*) ! is_elf "$file" || strip --strip-unneeded "${sections[@]}" "$file" ;;
      *) ! is_elf "$file" || strip "${sections[@]}" "$file" ;;
    esac
  done < <(find "$root" -type f -print0)
}

# Builds the .deb of PACKAGE from its folder $debian_work/debian/PACKAGE (as
# debhelper lays it out, where dpkg-shlibdeps looks for it).
build_debian_package() {
  local package="$1"
  local root="$debian_work/debian/$package"
  local doc="$root/usr/share/doc/$package"
  mkdir -p "$doc" "$root/DEBIAN"
  write_debian_copyright >"$doc/copyright"
  write_debian_changelog | gzip -9 -n >"$doc/changelog.Debian.gz"
  gzip -9 -n <"$sources/NEWS.md" >"$doc/changelog.gz"
  # Compressed as dh_compress does: manual pages, and documents over 4 KiB
  # but the copyright.
  if [ -d "$root/usr/share/man" ]; then
    find "$root/usr/share/man" -type f ! -name '*.gz' -exec gzip -9 -n {} +
  fi
  find "$doc" -type f -size +4k ! -name '*.gz' ! -name copyright -exec gzip -9 -n {} +
  if [ -f "$packaging/debian/$package.lintian-overrides" ]; then
    mkdir -p "$root/usr/share/lintian/overrides"
    cp "$packaging/debian/$package.lintian-overrides" "$root/usr/share/lintian/overrides/$package"
  fi
  strip_package "$root"
  find "$root" -type d -exec chmod 0755 {} +
  find "$root" -type f -exec chmod 0644 {} +
  [ ! -d "$root/usr/bin" ] || find "$root/usr/bin" -type f -exec chmod 0755 {} +

  local script
  for script in postinst prerm postrm preinst; do
    [ -f "$packaging/debian/$package.$script" ] || continue
    cp "$packaging/debian/$package.$script" "$root/DEBIAN/$script"
    chmod 0755 "$root/DEBIAN/$script"
  done
  if [ -f "$packaging/debian/$package.triggers" ]; then
    install -m 0644 "$packaging/debian/$package.triggers" "$root/DEBIAN/triggers"
  fi
  # A shared library's symbols file, checked against what it exports: a
  # function added to or gone from parex.h without its line there fails.
  if [ -f "$packaging/debian/$package.symbols" ]; then
    cp "$packaging/debian/$package.symbols" "$debian_work/debian/$package.symbols"
    (cd "$debian_work" && dpkg-gensymbols -p"$package" -P"$root" -c4 -q)
    chmod 0644 "$root/DEBIAN/symbols"
  fi
  if [ -f "$packaging/debian/$package.shlibs" ]; then
    sed "s/@VERSION@/$version/g" "$packaging/debian/$package.shlibs" >"$root/DEBIAN/shlibs"
  fi

  # Dependencies on the shared libraries its ELF files link, and the
  # substitutions that packaging/debian/control names.
  local substvars="$debian_work/debian/$package.substvars" elves=()
  mapfile -t elves < <(cd "$debian_work" &&
    find "debian/$package/usr" -type f \( -path '*/bin/*' -o -name '*.so*' \) | LC_ALL=C sort)
  echo "misc:Depends=" >"$substvars"
  if [ "${#elves[@]}" -gt 0 ]; then
    (cd "$debian_work" && dpkg-shlibdeps -T"$substvars" "${elves[@]/#/-e}")
  fi
  [ ! -d "$root/usr/lib/python3" ] || echo "python3:Depends=python3:any" >>"$substvars"

  (cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
  chmod 0644 "$root/DEBIAN/md5sums"
  (cd "$debian_work" && dpkg-gencontrol -p"$package" -P"$root" -T"$substvars" \
    -f"$debian_work/debian/files")
  set_times "$root"
  dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$root" "$dist/" >/dev/null
}

make_debian_packages() {
  local multiarch
  multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
  local libdir="usr/lib/$multiarch"
  debian_work="$work/debian"
  mkdir -p "$debian_work/debian"
  cp "$packaging/debian/control" "$debian_work/debian/control"
  write_debian_changelog >"$debian_work/debian/changelog"

  # Debian's zsh looks for a package's completions in vendor-completions
  # (site-functions is the local administrator's).
  mkdir -p "$linux_stage/usr/share/zsh/vendor-completions"
  mv "$linux_stage/usr/share/zsh/site-functions/_parex" "$linux_stage/usr/share/zsh/vendor-completions/"
  rmdir "$linux_stage/usr/share/zsh/site-functions"
  claim parex usr/bin/parex usr/share/man/man1/parex.1 usr/share/doc/parex \
    usr/share/bash-completion/completions/parex usr/share/zsh/vendor-completions/_parex \
    usr/share/fish/vendor_completions.d/parex.fish usr/share/locale/ja/LC_MESSAGES/parex.mo
  claim libparex2 "$libdir/libparex.so.2" "$libdir/libparex.so.2.*"
  claim libparex-dev usr/include "$libdir/libparex.so" "$libdir/libparex.a" \
    "$libdir/pkgconfig" "$libdir/cmake"
  claim python3-parex usr/lib/python3
  claim parex-mount usr/bin/parex-mount usr/share/man/man1/parex-mount.1
  # The module finds libparex2's library through the system's loader, as
  # any program does: without the path to it, it is the same on every
  # architecture, as a package of Architecture all must be.
  rm "$debian_work/debian/python3-parex/usr/lib/python3/dist-packages/parex/_installed.py"
  local left
  left="$(find "$linux_stage" ! -type d)"
  [ -z "$left" ] || fail "no package holds what the install put at: $left"

  local package
  for package in parex libparex2 libparex-dev python3-parex parex-mount; do
    build_debian_package "$package"
  done
  lintian --fail-on error,warning "$dist"/*.deb
}

# --- The Windows zip -------------------------------------------------------
# DLLs that every Windows has: parex.exe and parex.dll may import no other.
windows_system_dlls=" kernel32.dll advapi32.dll bcrypt.dll msvcrt.dll "

make_windows_zip() {
  local top="$work/windows/$name-win64"
  mkdir -p "$top/include" "$top/lib" "$top/python/parex"
  cp "$windows_build/parex.exe" "$windows_build/parex.dll" "$top/"
  cp "$windows_build/libparex.dll.a" "$top/lib/"
  cp "$sources/include/parex.h" "$windows_build/include/parex_version.h" "$top/include/"
  cp "$sources"/python/parex/*.py "$sources/python/parex/py.typed" "$top/python/parex/"
  printf '%s\n' "# Where the module finds libparex in the zip's folders." \
    'LIBRARY = "../../parex.dll"' >"$top/python/parex/_installed.py"
  sed "s/@VERSION@/$version/g" "$packaging/windows/README.txt" >"$top/README.txt"
  cp "$sources/LICENSE" "$top/LICENSE.txt"
  cp "$sources/NEWS.md" "$top/NEWS.txt"
  # Plain UTF-8 text: no overstriking, and words broken at a line's end
  # with an ASCII hyphen, as the options are written.
  groff -man -Tutf8 -P-cbou "$sources/doc/parex.1" | sed 's/\xe2\x80\x90/-/g' >"$top/parex.txt"
  write_manual_html "$sources/doc/parex.1" >"$top/parex.html"
  local text
  for text in README.txt LICENSE.txt NEWS.txt parex.txt parex.html; do
    to_crlf "$top/$text"
  done

  local binary dll
  for binary in parex.exe parex.dll; do
    while read -r dll; do
      case "$windows_system_dlls" in
        *" ${dll,,} "*) ;;
        *) fail "$binary needs $dll, which Windows does not bring" ;;
      esac
    done < <(x86_64-w64-mingw32-objdump -p "$top/$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
  done
  chmod -R u=rwX,go=rX "$top"
  chmod 0755 "$top/parex.exe" "$top/parex.dll"
  make_zip "$dist/$name-win64.zip" "$top"
}

# The manual page as a page of its own: man2html's rendering without its
# web server's header, its links back to a server and the time it ran.
# man2html knows neither the characters \[uXXXX] nor the example blocks
# .EX/.EE: the first are written out in UTF-8, the second as unfilled text
# (.nf/.fi), which it shows as such.
write_manual_html() {
  local character='\\\[u([0-9A-F]{4,6}(?:_[0-9A-F]{4,6})*)\]'
  perl -CSD -pe "s/$character/join '', map { chr hex } split m{_}, \$1/ge;
    s/^\\.EX\\b.*/.nf/; s/^\\.EE\\b.*/.fi/" "$1" |
    man2html -r | sed -n '/^<!DOCTYPE/,$p' |
    sed -e 's|<HEAD>|<HEAD><META http-equiv="Content-Type" content="text/html; charset=UTF-8">|' \
      -e 's|<A HREF="../index.html">Return to Main Contents</A>||' \
      -e '/^This document was created by$/,/^Time: /d'
}

# --- The wheels ------------------------------------------------------------
# The module with the library inside, one wheel for each system, built by
# python/make_wheel.sh with the system's build, setuptools and wheel; their
# times are the commit's (SOURCE_DATE_EPOCH). The Linux library is stripped
# as its Debian package strips it; parex.dll was linked without symbols.
make_wheels() {
  local soname
  soname="$(objdump -p "$linux_build/libparex.so" | sed -n 's/^ *SONAME *//p')"
  [ -n "$soname" ] || fail "the built libparex.so has no soname"
  local library="$work/wheel-linux/$soname"
  mkdir -p "$work/wheel-linux"
  cp "$linux_build/$soname" "$library"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$library"
  logged "$work/wheel-linux.log" bash "$sources/python/make_wheel.sh" "$library" linux_x86_64 \
    "$version" "$dist"
  logged "$work/wheel-windows.log" bash "$sources/python/make_wheel.sh" \
    "$windows_build/parex.dll" win_amd64 "$version" "$dist"
}

# --- The page --------------------------------------------------------------
make_web_zip() {
  local top="$work/web/$name-web"
  mkdir -p "$top"
  cp -R "$linux_build/web/." "$top/"
  cp "$sources/LICENSE" "$top/LICENSE.txt"
  chmod -R u=rwX,go=rX "$top"
  make_zip "$dist/$name-web.zip" "$top"
}

# --- The sources -----------------------------------------------------------
tarball="$dist/$name.tar.gz"
git archive --format=tar --prefix="$name/" "$commit" | gzip -9 -n >"$tarball"
tar -xzf "$tarball" -C "$work"
sources="$work/$name"
packaging="$sources/packaging"

# --- Linux: the program, both libraries, the page --------------------------
# Debian's build flags with all its hardening (and -Wdate-time: a __DATE__
# would make each build differ), every path under the work folder mapped
# to ".".
prefix_map="-ffile-prefix-map=$work=."
read_flags() { (cd "$work" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
linux_cxxflags="$(read_flags CXXFLAGS) $(read_flags CPPFLAGS) $prefix_map"
linux_ldflags="$(read_flags LDFLAGS)"
linux_build="$work/build-linux"
# The Python module goes where Debian's own Python packages put theirs.
logged "$work/configure-linux.log" cmake -S "$sources" -B "$linux_build" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DPAREX_INSTALL_PYTHONDIR=lib/python3/dist-packages \
  -DCMAKE_CXX_FLAGS="$linux_cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$linux_ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$linux_ldflags"
configured="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$linux_build/CMakeCache.txt")"
[ "$configured" = "$version" ] || fail "CMake configured version $configured, expected $version"
logged "$work/build-linux.log" \
  cmake --build "$linux_build" -j "$jobs" --target parex parex_shared parex_static parex-mount
reported="$("$linux_build/parex" -V)"
[ "$reported" = "parex $version" ] || fail "parex -V prints '$reported', expected 'parex $version'"
logged "$work/build-web.log" cmake --build "$linux_build" -j "$jobs" --target web
[ -f "$linux_build/web/index.html" ] || fail "the page's build left no web/index.html"
linux_stage="$work/stage-linux"
DESTDIR="$linux_stage" cmake --install "$linux_build" >/dev/null

# --- Windows: parex.exe, parex.dll and its import library ------------------
# The program and the DLL carry no link time in their headers, and no
# symbols.
windows_build="$work/build-windows"
windows_ldflags="-Wl,--no-insert-timestamp -s"
logged "$work/configure-windows.log" cmake -S "$sources" -B "$windows_build" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$sources/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_CXX_FLAGS="$prefix_map" -DCMAKE_EXE_LINKER_FLAGS="$windows_ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$windows_ldflags"
logged "$work/build-windows.log" \
  cmake --build "$windows_build" -j "$jobs" --target parex parex_shared

make_debian_packages
make_windows_zip
make_wheels
make_web_zip

# --- Checksums -------------------------------------------------------------
(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort |
  xargs sha256sum >SHA256SUMS)
echo "release: dist/ holds"
(cd "$dist" && ls -l --time-style=+ | sed 1d)
