"""The Python module against the program: what it lists is what `parex -l
--json` lists, what it reads and unpacks is what `parex` unpacks, what it
packs is what `parex -c` packs, and what the program refuses raises.

Run with `python3 -m unittest` (CTest does, with the built library named by
PAREX_LIBRARY, the program by PAREX_COMMAND and the archive builder by
PAREX_MAKE_ARCHIVE). Every archive comes from make_archive or from the
program; the processes write under a file-size limit.
"""

import json
import os
import pathlib
import resource
import signal
import subprocess
import sys
import tempfile
import unittest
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


def run(*arguments, cwd, check=True):
    return subprocess.run([PAREX, *arguments], cwd=cwd, capture_output=True, check=check)


class ModuleTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="parex-python-")
        self.folder = pathlib.Path(self.scratch.name)
        subprocess.run([MAKE_ARCHIVE, "sample.par"], cwd=self.folder, check=True)
        subprocess.run([MAKE_ARCHIVE, "many.par", "20", "96"], cwd=self.folder, check=True)
        (self.folder / "jp").mkdir()
        for k, name in enumerate(JAPANESE_NAMES):
            (self.folder / "jp" / name).write_bytes(b"file %d\n" % k * (k + 1))
        run("-c", "-U", "jp.par", *("jp/" + name for name in JAPANESE_NAMES), cwd=self.folder)
        (self.folder / "text.txt").write_bytes(TEXT)

    def tearDown(self):
        self.scratch.cleanup()

    def unpacked(self, archive, *options):
        """What `parex` unpacks from `archive`: name to bytes."""
        out = self.folder / ("by-parex-" + archive)
        run(*options, "-q", "-d", out.name, archive, cwd=self.folder)
        return {path.name: path.read_bytes() for path in out.iterdir()}

    def test_listing_is_the_programs_json(self):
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

    def test_read_and_extract_give_what_the_program_unpacks(self):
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

    def test_no_clobber_keeps_what_exists(self):
        out = self.folder / "out"
        out.mkdir()
        (out / "HELLO.TXT").write_bytes(b"mine")
        with parex.Archive(self.folder / "sample.par") as opened:
            hello = next(entry for entry in opened if entry.name == b"HELLO.TXT")
            self.assertFalse(opened.extract(hello, out, no_clobber=True))
            self.assertEqual((out / "HELLO.TXT").read_bytes(), b"mine")
            self.assertTrue(opened.extract(hello, out))
            self.assertEqual((out / "HELLO.TXT").read_bytes(), opened.read(hello))

    def test_create_is_what_parex_c_writes(self):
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

    def test_encoding_reads_names_as_the_program_does(self):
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

    def test_edits_take_the_encoding_as_the_program_does(self):
        # GBK names, edited by the module and by parex -U --encoding=cp936
        # alike: renamed, replaced, deleted.
        old, new = "\u4e2d.txt", "\u4e2d\u6587.txt"
        (self.folder / old).write_bytes(b"zh")
        (self.folder / "K").write_bytes(b"k")
        run("-c", "-U", "--encoding=cp936", "gbk.par", old, "K", cwd=self.folder)
        (self.folder / old).write_bytes(b"replaced")
        cases = [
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

    def test_edits_write_what_the_program_writes(self):
        (self.folder / "new").mkdir()
        (self.folder / "new" / "EXTRA.TXT").write_bytes(b"added by the edit\n")
        first = parex.Archive(self.folder / "sample.par")
        names = [entry.name for entry in first]
        first.close()
        (self.folder / "new" / os.fsdecode(names[0])).write_bytes(b"replaced")
        changed = [self.folder / "new" / os.fsdecode(names[0]), self.folder / "new" / "EXTRA.TXT"]
        jp_old, jp_new = JAPANESE_NAMES[0], "\u65e5.txt"
        cases = [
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

    def test_hash_is_the_programs(self):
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

    def test_failures_raise_as_the_program_refuses(self):
        cases = [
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

    def test_a_name_read_as_an_option_is_unpacked_only_when_forced(self):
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

    def test_read_takes_offsets_and_sizes_as_a_file_read_does(self):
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
            refused = [((-1,), ValueError), ((-1, 10), ValueError), ((1.0,), TypeError),
                       (("0",), TypeError), ((0, 2.0), TypeError), ((0, "all"), TypeError),
                       ((0, sys.maxsize + 1), OverflowError), ((0, 1 << 64), OverflowError)]
            # Each is refused before the library is called.
            with mock.patch.object(parex._lib, "parex_read", side_effect=AssertionError):
                for arguments, exception in refused:
                    with self.subTest(arguments=arguments):
                        with self.assertRaises(exception):
                            opened.read(entry, *arguments)

    def test_a_path_holding_a_nul_is_refused_as_open_refuses_it(self):
        sample = str(self.folder / "sample.par")
        out = self.folder / "out"
        with parex.Archive(sample) as opened:
            calls = [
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

    def test_an_entry_of_another_archive_is_refused(self):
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

    def test_an_error_shows_names_as_repr_shows_them(self):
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
            failures = [(lambda: opened.extract(0, self.folder / "out"), name,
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
                    self.assertEqual(message, f"{shown}: {raised.exception.text}")
                    self.assertFalse([c for c in message if ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0])

    def test_a_closed_archive_reads_nothing(self):
        with parex.Archive(self.folder / "sample.par") as opened:
            first = opened[0]
        with self.assertRaises(ValueError):
            opened.read(first)


if __name__ == "__main__":
    unittest.main()
