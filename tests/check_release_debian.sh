#!/usr/bin/env bash
# The Debian packages of a release, installed as a Debian user installs
# them: into a fresh Debian 12 (bookworm) that debootstrap --variant=minbase
# makes, with `apt-get install ./*.deb`, which fetches their dependencies
# and fails on one that cannot be met. There `parex -V` prints the packages'
# version, parex lists and unpacks an archive as the build under test does,
# `man parex` shows the manual (man-db installed for it), the shells'
# completions stand where bash, zsh and fish look, the Python module
# lists and reads the archive through the installed library, parex-mount
# runs with fusermount3 installed beside it (mounting needs /dev/fuse,
# which the new root has not: the mount's own tests mount) and has its
# manual, and purging the packages leaves none of their files. A C program
# built with `cc` alone (gcc without g++, so no C++ runtime to be found)
# against the installed library, shared and static, lists the archive as
# parex does.
#
# Where no such root can be made (not root, no debootstrap, no Debian mirror
# in this machine's apt sources), the packages are unpacked with dpkg-deb -x
# into a scratch root and run from there, with a line that says so: that
# checks their files, not their dependencies.
#
#   bash tests/check_release_debian.sh DIST SCRATCH PAREX MAKE_ARCHIVE
set -euo pipefail
dist="$(realpath "$1")" scratch="$(realpath -m "$2")"
parex="$(realpath "$3")" make_archive="$(realpath "$4")"
suite=bookworm

fail() {
  echo "check_release_debian: $*" >&2
  exit 1
}

mapfile -t debs < <(find "$dist" -maxdepth 1 -name '*.deb' | LC_ALL=C sort)
[ "${#debs[@]}" -eq 5 ] || fail "expected the 5 packages in $dist, found ${#debs[@]}"
version="$(dpkg-deb -f "$dist"/parex_*.deb Version)"
upstream_version="${version%-*}"

rm -rf "$scratch"
mkdir -p "$scratch"
root="$scratch/root"

# The Debian mirror this machine installs from, for the new root.
debian_mirror() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(IDENTIFIER)' 2>/dev/null |
    awk -v suite="$suite" '$2 == suite && $3 == "Packages" { print $1; exit }'
}

mirror=""
unpacked_because=""
if [ "$(id -u)" -ne 0 ]; then
  unpacked_because="debootstrap and chroot need root"
elif ! command -v debootstrap >/dev/null; then
  unpacked_because="debootstrap is not installed"
else
  mirror="$(debian_mirror)"
  [ -n "$mirror" ] || unpacked_because="no mirror of $suite in this machine's apt sources"
fi

multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)"
if [ -z "$unpacked_because" ]; then
  echo "check_release_debian: debootstrap --variant=minbase $suite from $mirror"
  if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$scratch/debootstrap.log" 2>&1; then
    tail -20 "$scratch/debootstrap.log" >&2
    fail "debootstrap failed"
  fi
  # Commands in the new system, with its own environment only.
  in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
  }
  inside="/tmp/work"
  mkdir -p "$root/tmp/debs"
  cp "${debs[@]}" "$root/tmp/debs/"
  # apt's output goes into a log, shown when it fails.
  apt_in_root() {
    in_root "$@" >>"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; fail "$* failed"; }
  }
  apt_in_root apt-get update -q
  # The program alone first, while the system has no Python (whose standard
  # library brings libssl3 in): its --hash loads libcrypto, which no link
  # shows, so only the dependency the package names by hand installs it.
  apt_in_root sh -c 'cd /tmp/debs && apt-get install -y -q ./parex_*.deb'
  sums="$(in_root sh -c 'cd /tmp && printf abc >abc && parex -c abc.par abc >/dev/null &&
    parex -l --hash=sha256 abc.par && sha256sum abc' 2>&1)" || fail "parex --hash failed: $sums"
  [ "$(sed -n 1p <<<"$sums")" = "$(sed -n 2p <<<"$sums")" ] ||
    fail "parex installed alone, --hash=sha256 and sha256sum differ: $sums"
  apt_in_root sh -c 'cd /tmp/debs && apt-get install -y -q ./*.deb'
  apt_in_root apt-get install -y -q man-db
  for package in parex libparex2 libparex-dev python3-parex parex-mount; do
    installed="$(in_root dpkg-query -W -f '${db:Status-Abbrev}${Version}' "$package")"
    [ "$installed" = "ii $version" ] || fail "$package is '$installed' after apt-get install"
  done
  # The library's trigger ran ldconfig: the loader knows libparex.so.2.
  loader_cache="$(in_root ldconfig -p)"
  grep -Eq "libparex\.so\.2 .*=> (/usr)?/lib/$multiarch/libparex\.so\.2$" <<<"$loader_cache" ||
    fail "the loader's cache has no libparex.so.2"
  show_manual() { in_root env MANPAGER=cat MANWIDTH=80 man "$1"; }
  # fuse3, which parex-mount depends on, brought fusermount3.
  in_root sh -c 'command -v fusermount3' >/dev/null || fail "fusermount3 is not installed with parex-mount"
else
  echo "check_release_debian: the packages are unpacked with dpkg-deb -x into a scratch root" \
    "and run from there, their dependencies unchecked: $unpacked_because"
  for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
  in_root() {
    env -i PATH="$root/usr/bin:/usr/bin:/bin" LC_ALL=C.UTF-8 \
      LD_LIBRARY_PATH="$root/usr/lib/$multiarch" PYTHONPATH="$root/usr/lib/python3/dist-packages" "$@"
  }
  inside="$root/tmp/work"
  show_manual() { env MANPAGER=cat MANWIDTH=80 man -l "$root/usr/share/man/man1/$1.1.gz"; }
fi

# The archive, and what the build under test lists and unpacks of it.
work="$root/tmp/work"
mkdir -p "$work"
"$make_archive" "$work/sample.par" >/dev/null
(cd "$work" && "$parex" -l sample.par >"$scratch/expected-listing" &&
  "$parex" -l --hash=sha256 sample.par >"$scratch/expected-sums" &&
  "$parex" -q -d "$scratch/expected" sample.par)

shown="$(in_root parex -V)"
[ "$shown" = "parex $upstream_version" ] || fail "parex -V prints '$shown', the packages are $version"
in_root sh -c "cd '$inside' && parex -l sample.par" | cmp - "$scratch/expected-listing" ||
  fail "the installed parex lists sample.par otherwise"
in_root sh -c "cd '$inside' && parex -q -d out sample.par"
diff -r "$scratch/expected" "$work/out" || fail "the installed parex unpacked other files"
# --hash loads the system's libcrypto when it first takes a digest: the
# packages name it by hand (no link shows it), so this fails where their
# dependency on it is missing.
in_root sh -c "cd '$inside' && parex -l --hash=sha256 sample.par" 2>&1 |
  cmp - "$scratch/expected-sums" || fail "the installed parex --hash=sha256 lists otherwise"

# The manual as man formats it, its justified spaces squeezed.
manual="$(show_manual parex 2>&1 | tr -s ' ')" || fail "man parex failed: $manual"
for text in "parex - list, unpack and write an archive" "EXIT STATUS" "DIAGNOSTICS"; do
  grep -qF "$text" <<<"$manual" || fail "man parex shows no '$text':"$'\n'"$(head -20 <<<"$manual")"
done
manual="$(show_manual parex-mount 2>&1 | tr -s ' ')" || fail "man parex-mount failed: $manual"
grep -qF "parex-mount - show an archive as a read-only folder" <<<"$manual" ||
  fail "man parex-mount shows no NAME line:"$'\n'"$(head -20 <<<"$manual")"
shown="$(in_root parex-mount -V)"
[ "$shown" = "parex-mount $upstream_version" ] ||
  fail "parex-mount -V prints '$shown', the packages are $version"

# The shells' completions, where each shell looks in a Debian system.
for completion in usr/share/bash-completion/completions/parex usr/share/zsh/vendor-completions/_parex \
  usr/share/fish/vendor_completions.d/parex.fish usr/share/locale/ja/LC_MESSAGES/parex.mo; do
  [ -s "$root/$completion" ] || fail "the packages hold no /$completion"
done

# The module, through the library the packages installed: its entry point,
# the names of the listing, and each entry's bytes as unpacked and their SHA-256 (the
# library's libcrypto, loaded as the program's is).
in_root python3 - "$inside" "$upstream_version" <<'EOF' >"$scratch/python-listing" ||
import hashlib, importlib.metadata, os, sys
import parex
folder, version = sys.argv[1], sys.argv[2]
assert parex.version() == version, parex.version()
# The package's dist-info, through which fsspec finds the protocol.
points = [(e.name, e.value) for e in importlib.metadata.distribution("parex").entry_points]
assert points == [("parex", "parex.filesystem:ParexFileSystem")], points
with parex.Archive(os.path.join(folder, "sample.par")) as archive:
    for entry in archive:
        with open(os.path.join(folder, "out", entry.text), "rb") as unpacked:
            data = unpacked.read()
        assert archive.read(entry) == data, entry.text
        assert archive.hash(entry) == hashlib.sha256(data).hexdigest(), entry.text
        print(entry.text)
EOF
  fail "the installed Python module failed on sample.par"
awk '{ print $1 }' "$scratch/expected-listing" | cmp - "$scratch/python-listing" ||
  fail "the installed Python module lists sample.par otherwise"

# The install checks' C client, built with cc alone from what libparex-dev
# installed and `pkg-config` gives (`--static`, libparex.a taken over the
# shared one): it lists sample.par as parex does and packs its files back
# into the same bytes. In the fresh root gcc comes without g++: the
# library must need no C++ runtime, as docs/library.md says.
cp "$(dirname "$(realpath "$0")")/library_client.c" "$work/library_client.c"
pc_path=""
if [ -z "$unpacked_because" ]; then
  apt_in_root apt-get install -y -q --no-install-recommends gcc libc6-dev pkgconf
else
  pc_path="$root/usr/lib/$multiarch/pkgconfig"
fi
static_flags='$(pkg-config --static --cflags --libs parex | sed "s/-lparex/-l:libparex.a/")'
for linked in shared static; do
  flags='$(pkg-config --cflags --libs parex)'
  [ "$linked" = shared ] || flags="$static_flags"
  in_root sh -c "cd '$inside' && export PKG_CONFIG_PATH='$pc_path' &&
    cc -std=c99 -Wall -Werror library_client.c $flags -o client_$linked" ||
    fail "cc alone cannot build a C client against the $linked library"
  rm -rf "$work/client-out" "$work/client-new.par"
  in_root sh -c "cd '$inside' && ./client_$linked sample.par client-out client-new.par" |
    cmp - "$scratch/expected-listing" || fail "the C client ($linked) lists sample.par otherwise"
  cmp "$work/sample.par" "$work/client-new.par" || fail "the C client ($linked) packed another archive"
done

if [ -z "$unpacked_because" ]; then
  # Purging leaves nothing behind: not a file of the packages, nor what
  # compiling the module made.
  apt_in_root apt-get purge -y -q parex libparex2 libparex-dev python3-parex parex-mount
  for deb in "${debs[@]}"; do
    while read -r path; do
      [ ! -e "$root/$path" ] && [ ! -L "$root/$path" ] || fail "purging left $path"
    done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$')
  done
  [ ! -e "$root/usr/lib/python3/dist-packages/parex" ] ||
    fail "purging left /usr/lib/python3/dist-packages/parex: $(ls -A "$root/usr/lib/python3/dist-packages/parex")"
  echo "check_release_debian: installed with apt-get into a fresh $suite, used and purged"
fi
rm -rf "$scratch"
