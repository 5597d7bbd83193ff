#!/usr/bin/env bash
# A release is reproducible: the release of the commit checked out in
# SOURCE (whose dist/ an earlier `bash scripts/release.sh` there made) is
# made again from a clone of that commit in another folder (a longer path),
# later, in another time zone, locale and umask, and every file of both
# dist/ folders must be the same, byte for byte.
#
#   bash tests/check_release_reproducible.sh SOURCE SCRATCH
set -euo pipefail
source_dir="$(realpath "$1")" scratch="$(realpath -m "$2")"
first="$source_dir/dist"

fail() {
  echo "check_release_reproducible: $*" >&2
  exit 1
}

commit="$(git -C "$source_dir" rev-parse --verify HEAD)"
# The first release is of this commit: its tarball says which.
tarballs=("$first"/parex-*.tar.gz)
released="$(gzip -dc "${tarballs[0]}" 2>/dev/null | git get-tar-commit-id || true)"
[ "$released" = "$commit" ] && [ -s "$first/SHA256SUMS" ] ||
  fail "$first holds no release of $commit: run bash scripts/release.sh there first"
rm -rf "$scratch"
clone="$scratch/another-folder-at-a-longer-path/parex"
mkdir -p "$(dirname "$clone")"
git clone --quiet --no-checkout "$source_dir" "$clone"
git -C "$clone" checkout --quiet --detach "$commit"

echo "check_release_reproducible: the release of $commit again, in $clone"
if ! (cd "$clone" && umask 077 && TZ=Asia/Tokyo LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 \
  faketime -f '+3d' bash scripts/release.sh >"$scratch/release.log" 2>&1); then
  tail -30 "$scratch/release.log" >&2
  fail "the second release failed (its log: $scratch/release.log)"
fi
second="$clone/dist"

names_first="$(cd "$first" && find . -type f | LC_ALL=C sort)"
names_second="$(cd "$second" && find . -type f | LC_ALL=C sort)"
[ "$names_first" = "$names_second" ] ||
  fail "the releases hold other files:"$'\n'"$(diff <(echo "$names_first") <(echo "$names_second"))"
differing=0
while read -r name; do
  if ! cmp "$first/$name" "$second/$name"; then
    differing=$((differing + 1))
  fi
done <<<"$names_first"
[ "$differing" -eq 0 ] || fail "$differing files differ between the two releases; the second is in $second"
echo "check_release_reproducible: $(wc -l <<<"$names_first") files, the same bytes in both releases"
rm -rf "$scratch"
