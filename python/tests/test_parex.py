"""The Python module against the program: what it lists is what `parex -l
--json` lists, what it reads and unpacks (by read, open, extract and
extractall, from a path or a file object) is what `parex` unpacks, what it
packs is what `parex -c` packs, what `python3 -m parex` does is what the
program does, what the program refuses raises, and what Python code hands it
wrongly raises before the library sees it.

Run with `python3 -m unittest` (CTest does, with the built library named by
PAREX_LIBRARY, the program by PAREX_COMMAND and the archive builder by
PAREX_MAKE_ARCHIVE). Every archive comes from make_archive or from the
program; the processes write under a file-size limit.
"""

from __future__ import annotations

import errno
import gzip
import io
import json
import os
import pathlib
import resource
import signal
import subprocess
import sys
import tempfile
import unittest
from typing import IO, Any, Callable, Dict, List, Optional, Tuple, Type, Union
from unittest import mock

import parex

PAREX = os.environ["PAREX_COMMAND"]
MAKE_ARCHIVE = os.environ["PAREX_MAKE_ARCHIVE"]

# A write past 64 MiB fails instead of filling the disk, here and in every
# program started from here.
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (64 << 20, 64 << 20))

# 日本.txt and ｱｲｳ: a name of two-byte characters and one of one-byte ones.
JAPANESE_NAMES = ["\u65e5\u672c.txt", "\uff71\uff72\uff73"]
TEXT = b"This is a plain text file and no archive at all.\n" * 40


def run(*arguments: str, cwd: pathlib.Path, check: bool = True) -> "subprocess.CompletedProcess[bytes]":
    return subprocess.run([PAREX, *arguments], cwd=cwd, capture_output=True, check=check)


class ModuleTest(unittest.TestCase):
    def setUp(self) -> None:
        self.scratch = tempfile.TemporaryDirectory(prefix="parex-python-")
        self.folder = pathlib.Path(self.scratch.name)
        subprocess.run([MAKE_ARCHIVE, "sample.par"], cwd=self.folder, check=True)
        subprocess.run([MAKE_ARCHIVE, "many.par", "20", "96"], cwd=self.folder, check=True)
        (self.folder / "jp").mkdir()
        for k, name in enumerate(JAPANESE_NAMES):
            (self.folder / "jp" / name).write_bytes(b"file %d\n" % k * (k + 1))
        run("-c", "-U", "jp.par", *("jp/" + name for name in JAPANESE_NAMES), cwd=self.folder)
        (self.folder / "text.txt").write_bytes(TEXT)

    def tearDown(self) -> None:
        self.scratch.cleanup()

    def unpacked(self, archive: str, *options: str) -> Dict[str, bytes]:
        """What `parex` unpacks from `archive`: name to bytes."""
        out = self.folder / ("by-parex-" + archive)
        run(*options, "-q", "-d", out.name, archive, cwd=self.folder)
        return {path.name: path.read_bytes() for path in out.iterdir()}

    def test_listing_is_the_programs_json(self) -> None:
        for archive in ["sample.par", "many.par", "jp.par", "text.txt"]:
            with self.subTest(archive=archive):
                listed = run("-l", "--json", archive, cwd=self.folder).stdout.splitlines()
                expected = [json.loads(line) for line in listed]
                with parex.Archive(self.folder / archive) as opened:
                    got = [{"name": entry.text, "name_bytes": entry.name.hex(),
                            "start": entry.start, "size": entry.size,
                            "past_end": entry.past_end} for entry in opened]
                    self.assertEqual(len(opened), len(expected))
                self.assertEqual(got, expected)

    def test_read_and_extract_give_what_the_program_unpacks(self) -> None:
        for archive, unicode in [("sample.par", False), ("many.par", False), ("jp.par", True)]:
            with self.subTest(archive=archive):
                expected = self.unpacked(archive, *(["-U"] if unicode else []))
                out = self.folder / ("by-module-" + archive)
                with parex.Archive(str(self.folder / archive)) as opened:
                    read = {entry.text if unicode else entry.name.decode("ascii"):
                            opened.read(entry) for entry in opened}
                    for entry in opened:
                        self.assertTrue(opened.extract(entry, out, unicode=unicode))
                    first = next(iter(opened))
                    self.assertEqual(opened.read(first, offset=3, size=5),
                                     opened.read(first)[3:8])
                self.assertEqual(read, expected)
                self.assertEqual({path.name: path.read_bytes() for path in out.iterdir()},
                                 expected)

    def test_no_clobber_keeps_what_exists(self) -> None:
        out = self.folder / "out"
        out.mkdir()
        (out / "HELLO.TXT").write_bytes(b"mine")
        with parex.Archive(self.folder / "sample.par") as opened:
            hello = next(entry for entry in opened if entry.name == b"HELLO.TXT")
            self.assertFalse(opened.extract(hello, out, no_clobber=True))
            self.assertEqual((out / "HELLO.TXT").read_bytes(), b"mine")
            self.assertTrue(opened.extract(hello, out))
            self.assertEqual((out / "HELLO.TXT").read_bytes(), opened.read(hello))

    def test_create_is_what_parex_c_writes(self) -> None:
        self.unpacked("sample.par")
        files = sorted((self.folder / "by-parex-sample.par").iterdir())
        for unicode, sources in [(False, files),
                                 (True, [self.folder / "jp" / name for name in JAPANESE_NAMES])]:
            with self.subTest(unicode=unicode):
                parex.create(self.folder / "module.par", sources, unicode=unicode)
                run("-c", *(["-U"] if unicode else []), "program.par", *map(str, sources),
                    cwd=self.folder)
                self.assertEqual((self.folder / "module.par").read_bytes(),
                                 (self.folder / "program.par").read_bytes())

    def test_encoding_reads_names_as_the_program_does(self) -> None:
        # A name of each code page, stored by the module and by parex -c -U
        # --encoding alike, unpacked under the same Unicode name by both.
        names = {"cp936": "\u4e2d\u6587", "cp949": "\ud55c\uae00", "cp950": "\u4e2d\u6587",
                 "utf-8": "\u00e9", "cp932": "\u65e5\u672c"}
        for encoding, name in names.items():
            with self.subTest(encoding=encoding):
                source = self.folder / (name + ".txt")
                source.write_bytes(encoding.encode("ascii"))
                parex.create(self.folder / "module.par", [source], unicode=True,
                             encoding=encoding)
                run("-c", "-U", "--encoding=" + encoding, "program.par", str(source),
                    cwd=self.folder)
                self.assertEqual((self.folder / "module.par").read_bytes(),
                                 (self.folder / "program.par").read_bytes())
                with parex.Archive(self.folder / "module.par") as opened:
                    entry = opened[0]
                    self.assertEqual(parex.decode_name(entry.name, encoding), name + ".txt")
                    out = self.folder / ("out-" + encoding)
                    self.assertTrue(opened.extract(entry, out, unicode=True, encoding=encoding))
                    self.assertEqual((out / (name + ".txt")).read_bytes(),
                                     encoding.encode("ascii"))
        with self.assertRaises(ValueError):
            parex.decode_name(b"A", "latin1")

    def test_edits_take_the_encoding_as_the_program_does(self) -> None:
        # GBK names, edited by the module and by parex -U --encoding=cp936
        # alike: renamed, replaced, deleted.
        old, new = "\u4e2d.txt", "\u4e2d\u6587.txt"
        (self.folder / old).write_bytes(b"zh")
        (self.folder / "K").write_bytes(b"k")
        run("-c", "-U", "--encoding=cp936", "gbk.par", old, "K", cwd=self.folder)
        (self.folder / old).write_bytes(b"replaced")
        cases: List[Tuple[Callable[[pathlib.Path], None], List[str]]] = [
            (lambda path: parex.rename(path, {old: new}, unicode=True, encoding="cp936"),
             ["--rename", old, new]),
            (lambda path: parex.update(path, [self.folder / old], unicode=True, encoding="cp936"),
             ["-u", old]),
            (lambda path: parex.delete(path, ["\u4e2d*"], unicode=True, encoding="cp936"),
             ["--delete", "\u4e2d*"]),
        ]
        original = (self.folder / "gbk.par").read_bytes()
        for edit, operands in cases:
            with self.subTest(operands[0]):
                (self.folder / "module.par").write_bytes(original)
                (self.folder / "program.par").write_bytes(original)
                edit(self.folder / "module.par")
                run("-U", "--encoding=cp936", operands[0], "program.par", *operands[1:],
                    cwd=self.folder)
                self.assertTrue((self.folder / "module.par").read_bytes() != original)
                self.assertTrue((self.folder / "module.par").read_bytes() ==
                                (self.folder / "program.par").read_bytes())
        (self.folder / "module.par").write_bytes(original)
        with self.assertRaises(parex.Error):
            parex.rename(self.folder / "module.par", {old: new}, unicode=True)

    def test_edits_write_what_the_program_writes(self) -> None:
        (self.folder / "new").mkdir()
        (self.folder / "new" / "EXTRA.TXT").write_bytes(b"added by the edit\n")
        first = parex.Archive(self.folder / "sample.par")
        names = [entry.name for entry in first]
        first.close()
        (self.folder / "new" / os.fsdecode(names[0])).write_bytes(b"replaced")
        changed = [self.folder / "new" / os.fsdecode(names[0]), self.folder / "new" / "EXTRA.TXT"]
        jp_old, jp_new = JAPANESE_NAMES[0], "\u65e5.txt"
        cases: List[Tuple[str, Callable[[pathlib.Path], None], List[str], List[str], str]] = [
            ("update", lambda path: parex.update(path, changed),
             ["-u"], list(map(str, changed)), "sample.par"),
            ("delete", lambda path: parex.delete(path, [os.fsdecode(names[1]), "*.BIN"]),
             ["--delete"], [os.fsdecode(names[1]), "*.BIN"], "sample.par"),
            ("rename pairs", lambda path: parex.rename(path, [(names[0], b"FIRST"), ("FIRST", "ONE")]),
             ["--rename"], [os.fsdecode(names[0]), "FIRST", "FIRST", "ONE"], "sample.par"),
            ("rename a mapping, unicode",
             lambda path: parex.rename(path, {jp_old: jp_new}, unicode=True),
             ["-U", "--rename"], [jp_old, jp_new], "jp.par"),
        ]
        for what, edit, options, operands, source in cases:
            with self.subTest(what):
                original = (self.folder / source).read_bytes()
                (self.folder / "module.par").write_bytes(original)
                (self.folder / "program.par").write_bytes(original)
                edit(self.folder / "module.par")
                run(*options, "program.par", *operands, cwd=self.folder)
                self.assertEqual((self.folder / "module.par").read_bytes(),
                                 (self.folder / "program.par").read_bytes())
        (self.folder / "module.par").write_bytes((self.folder / "sample.par").read_bytes())
        with self.assertRaises(parex.Error) as raised:
            parex.delete(self.folder / "module.par", ["NO*MATCH"])
        self.assertEqual(raised.exception.status, -14)
        with self.assertRaises(parex.Error):
            parex.rename(self.folder / "module.par", [("MISSING", "X")])
        with self.assertRaises(parex.Error):
            parex.update(self.folder / "text.txt", changed)
        self.assertEqual((self.folder / "module.par").read_bytes(),
                         (self.folder / "sample.par").read_bytes())

    def test_hash_is_the_programs(self) -> None:
        for algorithm in ["sha256", "sha1", "md5", "crc32"]:
            with self.subTest(algorithm):
                listed = run("-l", "--hash=" + algorithm, "sample.par", cwd=self.folder).stdout
                with parex.Archive(self.folder / "sample.par") as archive:
                    lines = [archive.hash(entry, algorithm) + "  " + entry.name.decode("latin-1")
                             for entry in archive]
                    if algorithm == "sha256":
                        self.assertEqual(archive.hash(archive[0]), lines[0][:64])
                self.assertEqual(listed.decode("latin-1").splitlines(), lines)
        with parex.Archive(self.folder / "sample.par") as archive:
            with self.assertRaises(parex.Error):
                archive.hash(archive[0], "sha512")

    def test_failures_raise_as_the_program_refuses(self) -> None:
        cases: List[Tuple[str, Callable[[], object], int]] = [
            ("a missing archive", lambda: parex.Archive(self.folder / "missing.par"),
             parex.E_CANNOT_OPEN),
            ("a text file unpacked", lambda: parex.Archive(self.folder / "text.txt").extract(
                0, self.folder / "out"), parex.E_NOT_ARCHIVE),
            ("a stored name with a space", lambda: parex.create(
                self.folder / "new.par", [self.folder / "a b"]), parex.E_REFUSED_NAME),
            ("a missing file to store", lambda: parex.create(
                self.folder / "new.par", [self.folder / "missing"]), parex.E_CANNOT_OPEN),
            ("a name without an exact code page 932 form", lambda: parex.create(
                self.folder / "new.par", [self.folder / "a\u203eb"], unicode=True),
             parex.E_NO_EXACT_NAME),
            ("packing over a text file", lambda: parex.create(
                self.folder / "text.txt", [self.folder / "sample.par"]), parex.E_NOT_ARCHIVE),
        ]
        (self.folder / "a b").write_bytes(b"spaced")
        (self.folder / "a\u203eb").write_bytes(b"overline")
        for what, call, status in cases:
            with self.subTest(what):
                with self.assertRaises(parex.Error) as raised:
                    call()
                self.assertEqual(raised.exception.status, status)
                self.assertEqual(raised.exception.text,
                                 parex._lib.parex_strerror(status).decode("ascii"))
                self.assertIn(raised.exception.text, str(raised.exception))
        self.assertFalse((self.folder / "out").exists())
        self.assertFalse((self.folder / "new.par").exists())
        self.assertEqual((self.folder / "text.txt").read_bytes(), TEXT)
        # The program refuses the text file too, and writes nothing.
        self.assertEqual(run("-d", "out", "text.txt", cwd=self.folder, check=False).returncode, 1)
        self.assertFalse((self.folder / "out").exists())

    def test_a_name_read_as_an_option_is_unpacked_only_when_forced(self) -> None:
        (self.folder / "dash").mkdir()
        (self.folder / "dash" / "-c").write_bytes(b"dash")
        run("-c", "dash.par", "--", "dash/-c", cwd=self.folder)
        out = self.folder / "out"
        out.mkdir()
        with parex.Archive(self.folder / "dash.par") as opened:
            with self.assertRaises(parex.Error) as raised:
                opened.extract(0, out)
            self.assertEqual(raised.exception.status, parex.E_REFUSED_NAME)
            self.assertEqual(list(out.iterdir()), [])
            # The program refuses it too, and takes it with --force.
            self.assertEqual(run("-d", "out", "dash.par", cwd=self.folder,
                                 check=False).returncode, 1)
            self.assertEqual(list(out.iterdir()), [])
            self.assertTrue(opened.extract(0, out, force=True))
        self.assertEqual({path.name: path.read_bytes() for path in out.iterdir()},
                         self.unpacked("dash.par", "--force"))

    def test_read_takes_offsets_and_sizes_as_a_file_read_does(self) -> None:
        # An entry far larger than a buffer of one byte: -1 read as SIZE_MAX
        # once wrote all of it into such a buffer.
        subprocess.run([MAKE_ARCHIVE, "big.par", "1", "200000"], cwd=self.folder, check=True)
        whole = self.unpacked("big.par")["FILE0000.BIN"]
        self.assertEqual(len(whole), 200000)
        with parex.Archive(self.folder / "big.par") as opened:
            entry = opened[0]
            for offset, size, expected in [
                    (0, -1, whole), (0, None, whole), (100, -1, whole[100:]),
                    (100, -7, whole[100:]), (199990, 100, whole[199990:]),
                    (5, 3, whole[5:8]), (0, 0, b""), (200000, -1, b""), (200000, 1, b""),
                    (1 << 64, -1, b""), (1 << 80, 1, b"")]:
                with self.subTest(offset=offset, size=size):
                    self.assertTrue(opened.read(entry, offset, size) == expected)
            self.assertTrue(opened.read(entry) == whole)
            self.assertTrue(opened.read(0, size=-1) == whole)
            refused: List[Tuple[Tuple[Any, ...], Type[Exception]]] = [((-1,), ValueError), ((-1, 10), ValueError), ((1.0,), TypeError),
                       (("0",), TypeError), ((0, 2.0), TypeError), ((0, "all"), TypeError),
                       ((0, sys.maxsize + 1), OverflowError), ((0, 1 << 64), OverflowError)]
            # Each is refused before the library is called.
            with mock.patch.object(parex._lib, "parex_read", side_effect=AssertionError):
                for arguments, exception in refused:
                    with self.subTest(arguments=arguments):
                        with self.assertRaises(exception):
                            opened.read(entry, *arguments)

    def test_a_path_holding_a_nul_is_refused_as_open_refuses_it(self) -> None:
        sample = str(self.folder / "sample.par")
        out = self.folder / "out"
        with parex.Archive(sample) as opened:
            calls: List[Tuple[str, Callable[[], object]]] = [
                ("an archive to open", lambda: parex.Archive(sample + "\0junk")),
                ("an archive to open, in bytes",
                 lambda: parex.Archive(os.fsencode(sample) + b"\0junk")),
                ("a folder to unpack into", lambda: opened.extract(0, str(out) + "\0/../../x")),
                ("an archive to write", lambda: parex.create(
                    str(self.folder / "N.PAR") + "\0x", [self.folder / "text.txt"])),
                ("a file to store", lambda: parex.create(
                    self.folder / "N.PAR", [str(self.folder / "text.txt") + "\0/etc/passwd"])),
            ]
            for what, call in calls:
                with self.subTest(what):
                    with self.assertRaisesRegex(ValueError, "null"):
                        call()
        self.assertFalse(out.exists())
        self.assertFalse((self.folder / "N.PAR").exists())

    def test_an_entry_of_another_archive_is_refused(self) -> None:
        out = self.folder / "out"
        with parex.Archive(self.folder / "sample.par") as sample, \
                parex.Archive(self.folder / "many.par") as many, \
                parex.Archive(self.folder / "sample.par") as again:
            for other in [many[1], again[1]]:
                with self.subTest(other=other):
                    with self.assertRaises(ValueError):
                        sample.read(other)
                    with self.assertRaises(ValueError):
                        sample.extract(other, out)
            self.assertEqual(sample.read(sample[1]), again.read(again[1]))
        self.assertFalse(out.exists())

    def test_an_error_shows_names_as_repr_shows_them(self) -> None:
        # One entry whose name field is ESC ] 0 ; pwn BEL, which a terminal
        # would take as an order to retitle its window; unpacking it into a
        # folder where a folder stands at its name fails.
        name = b"\x1b]0;pwn\x07.BIN"
        subprocess.run([MAKE_ARCHIVE, "one.par", "1", "16"], cwd=self.folder, check=True)
        bytes_ = bytearray((self.folder / "one.par").read_bytes())
        bytes_[0:8] = name[:8]
        (self.folder / "esc.par").write_bytes(bytes_)
        (self.folder / "out" / os.fsdecode(name)).mkdir(parents=True)
        missing = self.folder / "\x1b]0;pwn\x07\x9b.par"
        with parex.Archive(self.folder / "esc.par") as opened:
            failures: List[Tuple[Callable[[], object], object, str]] = [
                        (lambda: opened.extract(0, self.folder / "out"), name,
                         repr(name.decode("ascii"))),
                        (lambda: parex.Archive(missing), str(missing), repr(str(missing))),
                        (lambda: parex.Archive(os.fsencode(missing)), os.fsencode(missing),
                         repr(os.fsencode(missing)))]
            for call, subject, shown in failures:
                with self.subTest(subject=subject):
                    with self.assertRaises(parex.Error) as raised:
                        call()
                    self.assertEqual(raised.exception.subject, subject)
                    message = str(raised.exception)
                    number = raised.exception.errno
                    self.assertEqual(message, f"{shown}: {raised.exception.text}"
                                     + (f" ({os.strerror(number)})" if number else ""))
                    self.assertFalse([c for c in message if ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0])

    def test_a_closed_archive_reads_nothing(self) -> None:
        with parex.Archive(self.folder / "sample.par") as opened:
            first = opened[0]
        with self.assertRaises(ValueError):
            opened.read(first)

    # --- The shape of zipfile and tarfile -----------------------------------

    def repeated(self) -> pathlib.Path:
        """An archive of three entries whose first two have one name, as
        the builder's records give it with the first name copied onto the
        second."""
        subprocess.run([MAKE_ARCHIVE, "three.par", "3", "48"], cwd=self.folder, check=True)
        data = bytearray((self.folder / "three.par").read_bytes())
        data[16:28] = data[0:12]
        (self.folder / "repeated.par").write_bytes(data)
        return self.folder / "repeated.par"

    def test_every_way_of_opening_lists_and_reads_alike(self) -> None:
        # Paths of each kind, a file of the system (read through its
        # descriptor), file objects of memory, and parex.open.
        path = self.folder / "jp.par"
        expected = self.unpacked("jp.par", "-U")
        ways: List[Tuple[str, Callable[[], parex.Archive]]] = [
            ("str", lambda: parex.Archive(str(path))),
            ("bytes", lambda: parex.Archive(os.fsencode(path))),
            ("PathLike", lambda: parex.Archive(path)),
            ("a file opened rb", lambda: parex.Archive(self.opened(path, -1))),
            ("an unbuffered file", lambda: parex.Archive(self.opened(path, 0))),
            ("BytesIO at its end", lambda: parex.Archive(self.at_end(path))),
            ("a spooled file", lambda: parex.Archive(self.spooled(path))),
            ("a pipe", lambda: parex.Archive(self.piped(path))),
            # Its fileno is the compressed file's, whose bytes are others.
            ("a gzip file", lambda: parex.Archive(self.gzipped(path))),
            ("parex.open", lambda: parex.open(path)),
        ]
        for what, opening in ways:
            with self.subTest(what):
                with opening() as archive:
                    self.assertEqual(len(archive), len(expected))
                    self.assertEqual(archive.namelist(), list(expected))
                    self.assertEqual([entry.text for entry in archive], list(expected))
                    self.assertEqual({name: archive.read(name) for name in archive.namelist()},
                                     expected)
                    self.assertIn("entries=2", repr(archive))
                    self.assertFalse(archive.closed)
                    out = self.folder / ("out-" + what)
                    archive.extractall(out, unicode=True)
                self.assertTrue(archive.closed)
                self.assertIn("closed", repr(archive))
                self.assertEqual({p.name: p.read_bytes() for p in out.iterdir()}, expected)

    def opened(self, path: pathlib.Path, buffering: int) -> IO[bytes]:
        file = open(path, "rb", buffering=buffering)
        self.addCleanup(file.close)
        return file

    def piped(self, path: pathlib.Path) -> IO[bytes]:
        cat = subprocess.Popen(["cat", str(path)], stdout=subprocess.PIPE)
        self.addCleanup(cat.wait)
        assert cat.stdout is not None
        self.addCleanup(cat.stdout.close)
        return cat.stdout

    def gzipped(self, path: pathlib.Path) -> gzip.GzipFile:
        compressed = self.folder / (path.name + ".gz")
        compressed.write_bytes(gzip.compress(path.read_bytes()))
        file = gzip.open(compressed, "rb")
        self.addCleanup(file.close)
        return file

    def spooled(self, path: pathlib.Path) -> "tempfile.SpooledTemporaryFile[bytes]":
        spooled: "tempfile.SpooledTemporaryFile[bytes]" = tempfile.SpooledTemporaryFile()
        spooled.write(path.read_bytes())
        self.addCleanup(spooled.close)
        return spooled

    def at_end(self, path: pathlib.Path) -> io.BytesIO:
        memory = io.BytesIO(path.read_bytes())
        memory.seek(0, io.SEEK_END)
        return memory

    def test_a_file_object_of_a_file_on_disk_is_read_through_its_descriptor(self) -> None:
        # The archive is not read into memory: the library gets the
        # descriptor, and the caller may close its file at once.
        with open(self.folder / "sample.par", "rb") as file, \
                mock.patch.object(parex._lib, "parex_open_memory", side_effect=AssertionError):
            archive = parex.Archive(file)
        with archive:
            self.assertEqual(archive.read("HELLO.TXT"), self.unpacked("sample.par")["HELLO.TXT"])

    def test_getinfo_gives_the_last_entry_of_a_name_as_unpacking_leaves_it(self) -> None:
        path = self.repeated()
        expected = self.unpacked(path.name)
        with parex.open(path) as archive:
            self.assertEqual(archive.namelist(), ["FILE0000.BIN"] * 2 + ["FILE0002.BIN"])
            names: List[Union[str, bytes]] = ["FILE0000.BIN", b"FILE0000.BIN", "FILE0002.BIN"]
            for name in names:
                with self.subTest(name=name):
                    entry = archive.getinfo(name)
                    text = name if isinstance(name, str) else name.decode("ascii")
                    self.assertEqual(entry.filename, text)
                    self.assertEqual(archive.read(entry), expected[text])
                    self.assertEqual(archive.read(name), expected[text])
                    self.assertEqual(entry.file_size, len(expected[text]))
                    self.assertIn(name, archive)
            self.assertEqual(archive.getinfo("FILE0000.BIN").index, 1)
            missing_names: List[Union[str, bytes]] = ["FILE0001.BIN", b"file0000.bin", "NOTHING"]
            for missing in missing_names:
                with self.subTest(missing=missing):
                    with self.assertRaises(KeyError):
                        archive.getinfo(missing)
                    self.assertNotIn(missing, archive)
            out = self.folder / "out"
            written = archive.extractall(out)
            self.assertEqual(written, [str(out / "FILE0000.BIN")] * 2 + [str(out / "FILE0002.BIN")])
        self.assertEqual({p.name: p.read_bytes() for p in out.iterdir()}, expected)

    def test_an_opened_entry_reads_as_a_file_of_its_bytes(self) -> None:
        # Every way of reading a binary file, against the bytes of the file
        # that unpacking writes, on entries of lines, of no line end, of
        # bytes past the archive's end and of none.
        subprocess.run([MAKE_ARCHIVE, "big.par", "1", "200000"], cwd=self.folder, check=True)
        cut = (self.folder / "sample.par").read_bytes()
        (self.folder / "cut.par").write_bytes(cut[:0x1500])
        for archive_name in ["sample.par", "big.par", "cut.par"]:
            whole_archive = self.unpacked(archive_name)
            with parex.open(self.folder / archive_name) as archive:
                for name, whole in whole_archive.items():
                    with self.subTest(archive=archive_name, name=name):
                        self.check_entry_file(archive, name, whole)

    def check_entry_file(self, archive: parex.Archive, name: str, whole: bytes) -> None:
        with archive.open(name) as file:
            self.assertIsInstance(file, io.BufferedIOBase)
            self.assertTrue(file.readable() and file.seekable() and not file.writable())
            self.assertEqual(file.read(), whole)
            self.assertEqual(file.read(), b"")
            self.assertEqual(file.tell(), len(whole))
            self.assertEqual(file.seek(0), 0)
            pieces = []
            while piece := file.read(7):
                pieces.append(piece)
            self.assertEqual(b"".join(pieces), whole)
            self.assertEqual(file.seek(-5, io.SEEK_END), io.BytesIO(whole).seek(-5, io.SEEK_END))
            self.assertEqual(file.read(), whole[-5:] if len(whole) >= 5 else b"")
            file.seek(3)
            file.seek(4, io.SEEK_CUR)
            self.assertEqual(file.read(10), whole[7:17])
            file.seek(len(whole) + 100)
            self.assertEqual(file.read(), b"")
            file.seek(0)
            lines = io.BytesIO(whole).readlines()
            self.assertEqual(list(file), lines)
            file.seek(0)
            self.assertEqual(file.readlines(), lines)
            file.seek(1)
            room = bytearray(33)
            got = file.readinto(room)
            self.assertEqual(bytes(room[:got]), whole[1:34])
            file.seek(0)
            self.assertEqual(file.readline(5), io.BytesIO(whole).readline(5))
        self.assertTrue(file.closed)
        with self.assertRaises(ValueError):
            file.read()

    def test_an_opened_entry_is_never_read_whole(self) -> None:
        # Reading lines, or a few bytes, of an entry of 200000 bytes asks the
        # library for no more than a piece at a time.
        subprocess.run([MAKE_ARCHIVE, "big.par", "1", "200000"], cwd=self.folder, check=True)
        asked: List[int] = []
        read = parex._lib.parex_read

        def counted(handle: Any, index: int, offset: int, buffer: Any, length: int) -> int:
            asked.append(length)
            got: int = read(handle, index, offset, buffer, length)
            return got

        whole = self.unpacked("big.par")["FILE0000.BIN"]
        with parex.open(self.folder / "big.par") as archive, \
                mock.patch.object(parex._lib, "parex_read", side_effect=counted):
            with archive.open(0) as file:
                lines = list(file)
                file.seek(150000)
                tail = file.read(20)
        self.assertEqual(b"".join(lines), whole)
        self.assertEqual(tail, whole[150000:150020])
        self.assertLessEqual(max(asked), 8192)
        self.assertEqual(asked[-1], 20)

    def test_extract_takes_the_programs_options(self) -> None:
        # extract and extractall with each keyword, against the program with
        # the option of the same meaning, over a folder that holds a file of
        # an entry's name already.
        (self.folder / "dash").mkdir()
        (self.folder / "dash" / "-c").write_bytes(b"dash")
        run("-c", "dash.par", "--", "dash/-c", "sample.par", cwd=self.folder)
        cases: List[Tuple[str, str, Dict[str, Any], List[str]]] = [
            ("sample.par", "all", {}, []),
            ("sample.par", "all", {"no_clobber": True}, ["-n"]),
            ("jp.par", "all", {"unicode": True}, ["-U"]),
            ("jp.par", "all", {"unicode": True, "no_clobber": True}, ["-U", "-n"]),
            ("dash.par", "all", {"force": True}, ["--force"]),
            ("sample.par", "members", {}, ["--include=LAST", "--include=HELLO.TXT"]),
            ("sample.par", "one", {"no_clobber": True}, ["-n", "--include=HELLO.TXT"]),
            ("jp.par", "one", {"unicode": True}, ["-U", "--include=" + JAPANESE_NAMES[1]]),
        ]
        for archive_name, how, keywords, options in cases:
            with self.subTest(archive=archive_name, how=how, keywords=keywords):
                by_module = self.folder / "module"
                by_program = self.folder / "program"
                for folder in (by_module, by_program):
                    subprocess.run(["rm", "-rf", str(folder)], check=True)
                    folder.mkdir()
                    (folder / "HELLO.TXT").write_bytes(b"mine")
                    (folder / JAPANESE_NAMES[0]).write_bytes(b"mine too")
                run(*options, "-q", "-d", "program", archive_name, cwd=self.folder)
                with parex.open(self.folder / archive_name) as archive:
                    if how == "all":
                        archive.extractall(by_module, **keywords)
                    elif how == "members":
                        archive.extractall(by_module, ["HELLO.TXT", archive.getinfo("LAST")],
                                           **keywords)
                    else:
                        name = archive.namelist()[-1 if archive_name == "jp.par" else 0]
                        archive.extract(name, by_module, **keywords)
                self.assertEqual({p.name: p.read_bytes() for p in by_module.iterdir()},
                                 {p.name: p.read_bytes() for p in by_program.iterdir()})

    def test_extract_returns_the_path_it_wrote(self) -> None:
        out = self.folder / "out"
        with parex.open(self.folder / "jp.par") as archive:
            self.assertEqual(archive.extract(0, out, unicode=True), str(out / JAPANESE_NAMES[0]))
            self.assertIsNone(archive.extract(0, out, unicode=True, no_clobber=True))
            self.assertEqual(archive.extractall(os.fsencode(out), unicode=True, no_clobber=True),
                             [str(out / JAPANESE_NAMES[1])])
            os.chdir(out)
            try:
                self.assertEqual(archive.extract(1, unicode=True), JAPANESE_NAMES[1])
            finally:
                os.chdir(self.folder)

    def test_create_replaces_what_parex_c_replaces(self) -> None:
        # Over an archive, and with force=True over any file, as parex -c
        # and parex -c --force; the refusal without it is tested above.
        for target, force in [("sample.par", False), ("text.txt", True)]:
            with self.subTest(target=target):
                for name in ("module", "program"):
                    (self.folder / name).write_bytes((self.folder / target).read_bytes())
                parex.create(self.folder / "module", [self.folder / "text.txt"], force=force)
                run("-c", *(["--force"] if force else []), "program", "text.txt",
                    cwd=self.folder)
                self.assertEqual((self.folder / "module").read_bytes(),
                                 (self.folder / "program").read_bytes())
                self.assertNotEqual((self.folder / "module").read_bytes(),
                                    (self.folder / target).read_bytes())

    def test_the_version_number_is_the_version(self) -> None:
        major, minor, patch = map(int, parex.version().split("."))
        self.assertEqual(parex.version_number(), major * 10000 + minor * 100 + patch)
        self.assertEqual(run("-V", cwd=self.folder).stdout.decode().split()[1], parex.version())

    def test_create_stores_files_under_their_arcnames_as_parex_c(self) -> None:
        # The same files packed by the program from copies of those names.
        self.unpacked("sample.par")
        files = sorted((self.folder / "by-parex-sample.par").iterdir())
        cases: List[Tuple[str, List[Any], bool]] = [
            ("plain names", ["ONE.TXT", "TWO", b"THREE.BIN", "4"], False),
            ("the same names", [file.name for file in files], False),
            ("Japanese names", ["\u65e5\u672c.txt", "\uff71", "\u30c6", "X"], True),
        ]
        for what, arcnames, unicode in cases:
            with self.subTest(what):
                copies = self.folder / "copies"
                subprocess.run(["rm", "-rf", str(copies)], check=True)
                copies.mkdir()
                for file, arcname in zip(files, arcnames):
                    name = arcname if isinstance(arcname, str) else os.fsdecode(arcname)
                    (copies / name).write_bytes(file.read_bytes())
                parex.create(self.folder / "module.par", files, arcnames=arcnames,
                             unicode=unicode)
                run("-c", *(["-U"] if unicode else []), "program.par",
                    *(str(copies / (a if isinstance(a, str) else os.fsdecode(a)))
                      for a in arcnames), cwd=self.folder)
                self.assertEqual((self.folder / "module.par").read_bytes(),
                                 (self.folder / "program.par").read_bytes())

    def test_failures_are_oserrors_with_the_systems_detail(self) -> None:
        # Each failure of the library: its class, its status, and the error
        # number and file the system gave.
        (self.folder / "a b").write_bytes(b"spaced")
        (self.folder / "locked").mkdir()
        (self.folder / "locked" / "HELLO.TXT").mkdir()
        missing = self.folder / "missing"
        cases: List[Tuple[str, Callable[[], object], Type[parex.Error], int, Optional[int],
                          Optional[str]]] = [
            ("a missing archive", lambda: parex.Archive(self.folder / "missing.par"),
             parex.Error, parex.E_CANNOT_OPEN, errno.ENOENT, str(self.folder / "missing.par")),
            ("a text file unpacked", lambda: parex.open(self.folder / "text.txt").extract(0),
             parex.BadArchive, parex.E_NOT_ARCHIVE, None, None),
            ("packing over a text file", lambda: parex.create(
                self.folder / "text.txt", [self.folder / "sample.par"]),
             parex.BadArchive, parex.E_NOT_ARCHIVE, None, None),
            ("a stored name with a space", lambda: parex.create(
                self.folder / "new.par", [self.folder / "a b"]),
             parex.RefusedName, parex.E_REFUSED_NAME, None, None),
            ("an arcname that is a path", lambda: parex.create(
                self.folder / "new.par", [self.folder / "text.txt"], arcnames=["a/b"]),
             parex.RefusedName, parex.E_REFUSED_NAME, None, None),
            ("a missing file among several", lambda: parex.create(
                self.folder / "new.par", [self.folder / "text.txt", missing]),
             parex.Error, parex.E_CANNOT_OPEN, errno.ENOENT, str(missing)),
            ("a missing file under an arcname", lambda: parex.create(
                self.folder / "new.par", [self.folder / "text.txt", missing],
                arcnames=["A", "B"]),
             parex.Error, parex.E_CANNOT_OPEN, errno.ENOENT, str(missing)),
            ("an entry over a folder", lambda: parex.open(self.folder / "sample.par").extract(
                "HELLO.TXT", self.folder / "locked"),
             parex.Error, parex.E_CANNOT_CREATE, None, None),
        ]
        for what, call, kind, status, number, filename in cases:
            with self.subTest(what):
                with self.assertRaises(parex.Error) as raised:
                    call()
                error = raised.exception
                self.assertIs(type(error), kind)
                self.assertIsInstance(error, OSError)
                self.assertEqual(error.status, status)
                self.assertEqual(error.strerror, error.text)
                if number is not None:
                    self.assertEqual(error.errno, number)
                if filename is not None:
                    self.assertEqual(error.filename, filename)
        self.assertFalse((self.folder / "new.par").exists())

    def test_argument_mistakes_raise_before_the_library_is_called(self) -> None:
        opened = parex.open(self.folder / "sample.par")
        entry_file = opened.open(0)
        cases: List[Tuple[str, Callable[[], object], Type[Exception]]] = [
            ("Archive of a number", lambda: parex.Archive(3), TypeError),  # type: ignore[arg-type]
            ("Archive of None", lambda: parex.Archive(None), TypeError),  # type: ignore[arg-type]
            ("Archive of a text file object", lambda: parex.Archive(io.StringIO("x")),  # type: ignore[arg-type]
             TypeError),
            ("Archive of an unknown encoding", lambda: parex.Archive(
                self.folder / "sample.par", encoding="latin1"), ValueError),
            ("open for writing", lambda: parex.open(self.folder / "sample.par", "w"),
             ValueError),
            ("getinfo of a number", lambda: opened.getinfo(1), TypeError),  # type: ignore[arg-type]
            ("getinfo of no entry's name", lambda: opened.getinfo("NONE"), KeyError),
            ("read of a float", lambda: opened.read(1.5), TypeError),  # type: ignore[arg-type]
            ("read past the last index", lambda: opened.read(99), IndexError),
            ("open for writing an entry", lambda: opened.open(0, "w"), ValueError),
            ("extract into a folder of a number", lambda: opened.extract(0, 5),  # type: ignore[arg-type]
             TypeError),
            ("extractall of one name", lambda: opened.extractall(members="LAST"), TypeError),
            ("hash of a number", lambda: opened.hash(0, 256), TypeError),  # type: ignore[arg-type]
            ("seek before the start", lambda: entry_file.seek(-1), ValueError),
            ("seek from nowhere", lambda: entry_file.seek(0, 7), ValueError),
            ("seek to a float", lambda: entry_file.seek(1.0), TypeError),  # type: ignore[arg-type]
            ("create of one path", lambda: parex.create(
                self.folder / "N.PAR", str(self.folder / "text.txt")), TypeError),
            ("create of a number", lambda: parex.create(self.folder / "N.PAR", [7]),  # type: ignore[list-item]
             TypeError),
            ("create with fewer arcnames", lambda: parex.create(
                self.folder / "N.PAR", [self.folder / "text.txt"], arcnames=[]), ValueError),
            ("create with one arcname", lambda: parex.create(
                self.folder / "N.PAR", [self.folder / "text.txt"], arcnames="X"), TypeError),
            ("create with an arcname of a NUL", lambda: parex.create(
                self.folder / "N.PAR", [self.folder / "text.txt"], arcnames=["A\0B"]),
             ValueError),
            ("decode_name of text", lambda: parex.decode_name("A"), TypeError),  # type: ignore[arg-type]
            ("delete of one pattern", lambda: parex.delete(self.folder / "sample.par", "*"),
             TypeError),
            ("rename of a pair of three", lambda: parex.rename(
                self.folder / "sample.par", [("A", "B", "C")]), TypeError),  # type: ignore[list-item]
        ]
        untouchable = mock.Mock(side_effect=AssertionError("the library was called"))
        calls = [name for name in dir(parex._lib) if name.startswith("parex_")]
        with mock.patch.multiple(parex._lib, **{name: untouchable for name in calls
                                                if name != "parex_close"}):
            for what, call, exception in cases:
                with self.subTest(what):
                    with self.assertRaises(exception):
                        call()
        self.assertFalse(untouchable.called)
        opened.close()
        self.assertFalse((self.folder / "N.PAR").exists())
        self.assertEqual(len(parex.open(self.folder / "sample.par")), 4)

    def test_python_m_parex_does_what_the_program_does(self) -> None:
        # Each form of python3 -m parex against the program's: its standard
        # output, its exit status, and what it writes.
        cut = (self.folder / "sample.par").read_bytes()
        (self.folder / "cut.par").write_bytes(cut[:0x1500])
        repeated = self.repeated().name
        cases: List[Tuple[List[str], str]] = [
            (["-l", "sample.par"], ""),
            (["-l", "sample.par", "many.par"], ""),
            (["-t", "sample.par"], ""),
            (["-t", "cut.par"], ""),
            (["-t", repeated], ""),
            (["-t", "-q", "cut.par"], ""),
            (["-d", "OUT", "sample.par"], "OUT"),
            (["-U", "-d", "OUT", "jp.par"], "OUT"),
            (["-n", "-d", "OUT", "sample.par"], "OUT"),
            (["-l", "missing.par"], ""),
            (["-c", "NEW.PAR", "text.txt", "sample.par"], "NEW.PAR"),
        ]
        environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
        for arguments, written in cases:
            with self.subTest(arguments=arguments):
                results = []
                for command in ([PAREX], [sys.executable, "-m", "parex"]):
                    work = self.folder / "work"
                    subprocess.run(["rm", "-rf", str(work)], check=True)
                    work.mkdir()
                    for name in ["sample.par", "many.par", "cut.par", "jp.par", repeated,
                                 "text.txt"]:
                        (work / name).write_bytes((self.folder / name).read_bytes())
                    (work / "OUT").mkdir()
                    (work / "OUT" / "HELLO.TXT").write_bytes(b"mine")
                    done = subprocess.run([*command, *arguments], cwd=work, capture_output=True,
                                          env=environment)
                    target = work / written
                    what = ({p.name: p.read_bytes() for p in target.iterdir()}
                            if written and target.is_dir() else
                            target.read_bytes() if written else None)
                    results.append((done.returncode, done.stdout, what))
                self.assertEqual(results[1], results[0])
                self.assertEqual(results[1][0] == 0, "missing" not in arguments[-1]
                                 and "cut" not in arguments[-1]
                                 and repeated not in arguments[-1])


if __name__ == "__main__":
    unittest.main()
