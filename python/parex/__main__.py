"""python3 -m parex: the program's main forms for those who have only the
module.

    python3 -m parex -l ARCHIVE...          list, as parex -l lists
    python3 -m parex -t ARCHIVE...          list and check what the library tells
    python3 -m parex [-d DIR] ARCHIVE...    unpack
    python3 -m parex -c ARCHIVE FILE...     pack

-U, -n and --force mean what they mean to the program. Exit status: 0
done; 1 a usage error or a failure; 3 -t found problems.
"""

from __future__ import annotations

import argparse
import os
import sys
import unicodedata
from typing import BinaryIO, List, Optional, Sequence

import parex

# The listing line's name column, as the program pads it.
_NAME_COLUMNS = 14


def _shown(text: bytes, terminal: bool) -> bytes:
    """A name's bytes for an output stream: exact on a pipe; on a terminal,
    which would obey control characters, each of them as "?"."""
    if not terminal:
        return text
    return bytes(b if 0x20 <= b < 0x7F or b >= 0xA0 else 0x3F for b in text)


def _columns(text: str) -> int:
    """The columns `text` takes on a terminal, as the program pads a name:
    two for a wide or full-width character, one for any other."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def _listing_line(entry: parex.Entry, unicode: bool, terminal: bool) -> bytes:
    name = entry.text.encode("utf-8") if unicode else entry.name
    if unicode and terminal:
        name = "".join(c if c.isprintable() else "?" for c in entry.text).encode("utf-8")
    else:
        name = _shown(name, terminal)
    width = _columns(entry.text) if unicode else len(entry.name)
    return (name + b" " * max(_NAME_COLUMNS - width, 0) +
            b" start=%8x size=%8x\n" % (entry.start, entry.size & 0xFFFFFFFF))


def _problems(archive: parex.Archive) -> List[str]:
    """What -t finds that the library's calls tell: an entry's bytes past
    the archive's end, a size that reads as negative, a repeated name."""
    problems = []
    seen = set()
    for entry in archive:
        label = repr(entry.text)
        if entry.size < 0:
            problems.append(f"{label}: its size reads as negative; unpacking would create it "
                            "empty")
        if entry.past_end > 0:
            problems.append(f"{label}: {entry.past_end} of its {entry.file_size} bytes lie past "
                            "the end of the archive; unpacking would write them as 0xFF")
        if entry.name in seen:
            problems.append(f"{label}: repeats an earlier name; unpacking would replace its file")
        seen.add(entry.name)
    return problems


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="python3 -m parex",
                                     description="List, check, unpack and pack parex archives.")
    action = parser.add_mutually_exclusive_group()
    action.add_argument("-l", "--list", action="store_true", help="list the entries only")
    action.add_argument("-t", "--test", action="store_true",
                        help="list and check the entries, then a verdict")
    action.add_argument("-c", "--create", action="store_true",
                        help="write ARCHIVE holding the FILEs that follow it, in order")
    parser.add_argument("-d", "--directory", metavar="DIR",
                        help="unpack into DIR, creating it (one level) if missing")
    parser.add_argument("-n", "--no-clobber", action="store_true",
                        help="never replace an existing file")
    parser.add_argument("-U", "--unicode", action="store_true",
                        help="read names as code page 932 text and use their Unicode form")
    parser.add_argument("--force", action="store_true",
                        help="unpack, or with -c replace, a file that reads as no archive")
    parser.add_argument("-q", "--quiet", action="store_true", help="write no listing lines")
    parser.add_argument("operands", nargs="+", metavar="ARCHIVE", help="archives (with -c: "
                        "ARCHIVE FILE...)")
    return parser


def _run_archive(path: str, options: argparse.Namespace, out: BinaryIO, terminal: bool,
                 several: bool) -> int:
    with parex.Archive(os.fsencode(path)) as archive:
        if several and not options.quiet:
            out.write(b"==> " + _shown(os.fsencode(path), terminal) + b" <==\n")
        for entry in archive:
            if not options.quiet:
                out.write(_listing_line(entry, options.unicode, terminal))
            if not (options.list or options.test):
                archive.extract(entry, options.directory, unicode=options.unicode,
                                no_clobber=options.no_clobber, force=options.force)
        if not options.test:
            return 0
        problems = _problems(archive)
        out.flush()
        for problem in problems:
            print(f"parex: {problem}", file=sys.stderr)
        count = len(archive)
        verdict = (", no problems" if not problems else
                   f", {len(problems)} problem{'' if len(problems) == 1 else 's'} found")
        if not options.quiet:
            print(f"parex: {path!r}: {count} entr{'y' if count == 1 else 'ies'}{verdict}",
                  file=sys.stderr)
        return 3 if problems else 0


def main(arguments: Optional[Sequence[str]] = None) -> int:
    options = _parser().parse_args(arguments)
    try:
        if options.create:
            if len(options.operands) < 2:
                print("python3 -m parex: -c takes ARCHIVE and at least one FILE", file=sys.stderr)
                return 1
            parex.create(options.operands[0], options.operands[1:], unicode=options.unicode,
                         force=options.force)
            # Each stored file, listed as unpacking lists it.
            options.list = True
            options.operands = options.operands[:1]
        out = sys.stdout.buffer
        terminal = out.isatty()
        status = 0
        for path in options.operands:
            status = max(status, _run_archive(path, options, out, terminal,
                                              len(options.operands) > 1))
        out.flush()
        return status
    except parex.Error as error:
        sys.stdout.flush()
        print(f"python3 -m parex: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
