#!/usr/bin/env bash
# Builds the wheel of the module with LIBRARY (libparex.so.N or parex.dll)
# inside, for PLATFORM (linux_x86_64, win_amd64), into OUTDIR, as
# parex-VERSION-py3-none-PLATFORM.whl:
#
#   bash python/make_wheel.sh LIBRARY PLATFORM VERSION OUTDIR
#
# The module is the same on every platform (ctypes); the platform is that of
# the library beside it, which _installed.py names. It is built with the
# system's build, setuptools and wheel (Debian: python3-build,
# python3-setuptools, python3-wheel) without an isolated environment, so no
# package index is asked for anything; PYTHON names the interpreter that has
# them (else the first of python3 and /usr/bin/python3 that does). The
# wheel's times are SOURCE_DATE_EPOCH's where it is set (the release sets
# the commit's), so the same inputs give the same bytes.
set -euo pipefail
# Files that no umask leaves unreadable, as the rest of a release.
umask 022
[ "$#" -eq 4 ] || { echo "usage: make_wheel.sh LIBRARY PLATFORM VERSION OUTDIR" >&2; exit 2; }
library="$1" platform="$2" version="$3" outdir="$4"
here="$(cd "$(dirname "$0")" && pwd)"

python="${PYTHON:-}"
if [ -z "$python" ]; then
  for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c "import build, setuptools, wheel" 2>/dev/null; then
      python="$candidate"
      break
    fi
  done
fi
[ -n "$python" ] || {
  echo "make_wheel: no python3 with build, setuptools and wheel (Debian: apt-get install" \
    "python3-build python3-setuptools python3-wheel)" >&2
  exit 1
}

stage="$(mktemp -d "${TMPDIR:-/tmp}/parex-wheel.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/parex"
cp "$here"/parex/*.py "$here/parex/py.typed" "$stage/parex/"
rm -f "$stage/parex/_installed.py"
cp "$library" "$stage/parex/"
printf '%s\n' "# Written by make_wheel.sh: the library beside the module, in the wheel." \
  "LIBRARY = \"$(basename "$library")\"" >"$stage/parex/_installed.py"
cp "$here/setup.py" "$here/pyproject.toml" "$here/entry_points.txt" "$stage/"
printf '%s\n' "$version" >"$stage/VERSION"
printf '%s\n' "The Python module parex, with libparex inside: see docs/library.md of parex." \
  >"$stage/README.txt"
printf '%s\n' "[bdist_wheel]" "python_tag = py3" "plat_name = $platform" >"$stage/setup.cfg"
# Of one mode and one time.
chmod -R u=rwX,go=rX "$stage"
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  find "$stage" -exec touch --no-dereference -d "@$SOURCE_DATE_EPOCH" {} +
fi
mkdir -p "$outdir"
(cd "$stage" && "$python" -m build --wheel --no-isolation --outdir "$stage/dist" . \
  >"$stage/build.log" 2>&1) || { cat "$stage/build.log" >&2; exit 1; }
wheel=("$stage"/dist/parex-"$version"-py3-none-"$platform".whl)
[ -f "${wheel[0]}" ] || { ls "$stage/dist" >&2; echo "make_wheel: no wheel of that name" >&2; exit 1; }
cp "${wheel[0]}" "$outdir/"
echo "$outdir/$(basename "${wheel[0]}")"
