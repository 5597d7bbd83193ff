#!/usr/bin/env bash
# Makes sure this machine has what the whole test suite needs: the Debian
# packages listed in scripts/dependencies.txt and the locale ja_JP.UTF-8 that
# the Windows tests run in. scripts/test.sh runs it before it builds anything.
#
# What is missing is installed when that needs no password: as root, or with
# sudo that asks for none. Otherwise it prints one line naming the command
# that installs it, and fails. When all is in place it only looks.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
locale_command="localedef -i ja_JP -f UTF-8 ja_JP.UTF-8"

# The package names of the list, without its comments and blank lines.
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' \
  "$source_dir/scripts/dependencies.txt")
# npm installs the page's packages. A Node.js of its own brings it; Debian's
# nodejs does not, and Debian's npm package then does.
if ! command -v npm >/dev/null; then wanted+=(npm); fi

# Prints the listed packages that dpkg does not hold as installed (it fails
# on a name it has never seen, which counts as missing too).
missing_packages() {
  local installed
  installed=" $({ dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${wanted[@]}" 2>/dev/null || true; } |
    awk '$1 == "ii" { printf "%s ", $2 }')"
  local package
  for package in "${wanted[@]}"; do
    case "$installed" in *" $package "*) ;; *) echo "$package" ;; esac
  done
}

# Wine takes its ANSI code page from the locale: ja_JP.UTF-8 gives 932, as on
# a Japanese Windows.
japanese_locale_ready() {
  [ "$(LC_ALL=ja_JP.UTF-8 locale charmap 2>/dev/null)" = "UTF-8" ]
}

if ! command -v dpkg-query >/dev/null; then
  echo "parex: cannot check packages here (no dpkg-query); the suite needs those in scripts/dependencies.txt" >&2
  exit 0
fi

mapfile -t missing < <(missing_packages)
steps=()
what=""
if [ "${#missing[@]}" -gt 0 ]; then
  steps+=("apt-get update" "apt-get install -y --no-install-recommends ${missing[*]}")
  what="packages"
fi
# The locale is made from the definitions that the package locales brings.
if ! japanese_locale_ready; then
  steps+=("$locale_command")
  what="${what:+$what and }the locale ja_JP.UTF-8"
fi
[ "${#steps[@]}" -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null || ! sudo -n true 2>/dev/null; then
    joined="$(printf ' && %s' "${steps[@]}")"
    joined="${joined# && }"
    if command -v sudo >/dev/null; then
      echo "parex: missing $what; run: sudo sh -c '$joined'" >&2
    else
      echo "parex: missing $what; run as root: $joined" >&2
    fi
    exit 1
  fi
  as_root=(sudo -n)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "parex: installing what the test suite needs: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if ! japanese_locale_ready; then
  echo "parex: making the locale ja_JP.UTF-8"
  "${as_root[@]}" $locale_command
fi
