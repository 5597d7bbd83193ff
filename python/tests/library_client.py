"""The module used as a program from outside the project would use it, from
wherever it is installed (the install checks run it from a fresh venv that
holds only the wheel): it lists ARCHIVE as `parex -l` lists it, unpacks
every entry into FOLDER and packs what it unpacked, in the same order, into
NEW_ARCHIVE, as tests/library_client.c does with the C interface, so the
same checks compare it with the program.

    python3 library_client.py ARCHIVE FOLDER NEW_ARCHIVE [unicode]

With "inside PREFIX" after the others, it also fails unless the module and
the library it loaded lie under PREFIX, and, where fsspec is importable,
unless fsspec finds the protocol parex through the package's entry point.
"""

from __future__ import annotations

import os
import sys
from typing import List

import parex
from parex.__main__ import _listing_line


def main(arguments: List[str]) -> int:
    inside = None
    if len(arguments) >= 2 and arguments[-2] == "inside":
        inside = os.path.realpath(arguments[-1])
        arguments = arguments[:-2]
    archive_path, folder, new_archive = arguments[:3]
    unicode = arguments[3:] == ["unicode"]
    if inside is not None:
        for loaded in (parex.__file__, parex._library_path()):
            if not os.path.realpath(loaded).startswith(inside + os.sep):
                print(f"library_client.py: {loaded} lies outside {inside}", file=sys.stderr)
                return 1
    with parex.open(archive_path) as archive:
        for entry in archive:
            sys.stdout.buffer.write(_listing_line(entry, False, False))
        written = archive.extractall(folder, unicode=unicode)
    parex.create(new_archive, written, unicode=unicode)
    if inside is not None:
        try:
            import fsspec  # type: ignore[import]
        except ImportError:
            return 0
        fs = fsspec.filesystem("parex", fo=archive_path)
        if type(fs).__module__ != "parex.filesystem" or len(fs.ls("")) == 0:
            print("library_client.py: fsspec does not find parex", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
