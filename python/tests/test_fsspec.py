"""The fsspec file system against the program: `fsspec.filesystem("parex",
fo=...)` lists (ls, info, find) what `parex -U` unpacks, under those names,
and reads (open, cat_file) the bytes it writes; chained URLs reach an entry;
and fsspec finds the protocol through the package's entry point alone.

Run as test_parex.py is (CTest sets PAREX_COMMAND, PAREX_MAKE_ARCHIVE,
PAREX_LIBRARY, and a PYTHONPATH that holds the build's dist-info), under
an interpreter with fsspec (Debian: python3-fsspec).
"""

from __future__ import annotations

import os
import pathlib
import resource
import signal
import sys
import subprocess
import tempfile
import unittest
from typing import Any, Dict, List, Tuple

import fsspec  # type: ignore[import]

import parex
from parex.filesystem import ParexFileSystem

PAREX = os.environ["PAREX_COMMAND"]
MAKE_ARCHIVE = os.environ["PAREX_MAKE_ARCHIVE"]

signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (64 << 20, 64 << 20))


class FsspecTest(unittest.TestCase):
    def setUp(self) -> None:
        self.scratch = tempfile.TemporaryDirectory(prefix="parex-fsspec-")
        self.folder = pathlib.Path(self.scratch.name)
        subprocess.run([MAKE_ARCHIVE, "sample.par"], cwd=self.folder, check=True)
        # Bytes past the end: the archive cut inside NOTES.TXT's data.
        whole = (self.folder / "sample.par").read_bytes()
        (self.folder / "cut.par").write_bytes(whole[:0x1500])
        # A repeated name (the first record's name on the second) and a
        # name that holds a "/", which unpacking refuses.
        subprocess.run([MAKE_ARCHIVE, "three.par", "3", "48"], cwd=self.folder, check=True)
        data = bytearray((self.folder / "three.par").read_bytes())
        data[16:28] = data[0:12]
        data[32:40] = b"A/B     "
        (self.folder / "odd.par").write_bytes(data)
        (self.folder / "jp").mkdir()
        for name in ["\u65e5\u672c.txt", "\uff71\uff72\uff73"]:
            (self.folder / "jp" / name).write_bytes(name.encode("utf-8") * 3)
        subprocess.run([PAREX, "-q", "-c", "-U", "jp.par", "jp/\u65e5\u672c.txt",
                        "jp/\uff71\uff72\uff73"], cwd=self.folder, check=True)

    def tearDown(self) -> None:
        self.scratch.cleanup()

    def unpacked(self, archive: str) -> Dict[str, bytes]:
        """What `parex -U` unpacks: name to bytes, in the order its listing
        names them (the last of a repeated name where it stands last)."""
        out = self.folder / ("out-" + archive)
        subprocess.run([PAREX, "-U", "-q", "-d", out.name, archive], cwd=self.folder)
        return {path.name: path.read_bytes() for path in out.iterdir()}

    def test_the_file_system_lists_and_reads_what_unpacking_writes(self) -> None:
        for archive in ["sample.par", "cut.par", "odd.par", "jp.par"]:
            with self.subTest(archive=archive):
                expected = self.unpacked(archive)
                fs = fsspec.filesystem("parex", fo=str(self.folder / archive))
                self.assertIsInstance(fs, ParexFileSystem)
                self.assertEqual(sorted(fs.ls("")), sorted(expected))
                self.assertEqual(sorted(fs.find("")), sorted(expected))
                listed = {info["name"]: info for info in fs.ls("", detail=True)}
                for name, data in expected.items():
                    self.assertEqual(fs.info(name)["size"], len(data))
                    self.assertEqual(listed[name]["type"], "file")
                    self.assertEqual(fs.cat_file(name), data)
                    self.assertEqual(fs.cat_file(name, start=3, end=9), data[3:9])
                    with fs.open(name) as entry:
                        self.assertEqual(entry.read(), data)
                        entry.seek(1)
                        self.assertEqual(entry.read(4), data[1:5])
                with self.assertRaises(FileNotFoundError):
                    fs.info("NO SUCH ENTRY")
                with self.assertRaises(FileNotFoundError):
                    fs.cat_file("NO SUCH ENTRY")

    def test_chained_urls_reach_an_entry(self) -> None:
        expected = self.unpacked("jp.par")
        cases: List[Tuple[str, Dict[str, Any]]] = [
            ("parex://\u65e5\u672c.txt::" + str(self.folder / "jp.par"), {}),
            ("parex://\uff71\uff72\uff73::file://" + str(self.folder / "jp.par"), {}),
            ("parex://\u65e5\u672c.txt", {"fo": str(self.folder / "jp.par")}),
        ]
        for url, options in cases:
            with self.subTest(url=url):
                with fsspec.open(url, "rb", **options) as entry:
                    name = url.split("://", 1)[1].split("::", 1)[0]
                    self.assertEqual(entry.read(), expected[name])
        # An archive that fsspec itself reads from another file system:
        # the bytes of one in memory.
        memory = fsspec.filesystem("memory")
        memory.pipe("/held/sample.par", (self.folder / "sample.par").read_bytes())
        with fsspec.open("parex://HELLO.TXT::memory://held/sample.par", "rb") as entry:
            self.assertEqual(entry.read(), self.unpacked("sample.par")["HELLO.TXT"])

    def test_the_protocol_comes_from_the_entry_point(self) -> None:
        # fsspec knows the protocol from the package's metadata, before the
        # module is imported by name.
        done = subprocess.run(
            [sys.executable, "-c",
             "import sys, fsspec\n"
             "fs = fsspec.filesystem('parex', fo=sys.argv[1])\n"
             "print(type(fs).__module__, fs.ls(''))\n", str(self.folder / "sample.par")],
            capture_output=True, text=True, check=True)
        self.assertEqual(done.stdout.split(" ", 1)[0], "parex.filesystem")
        self.assertIn("HELLO.TXT", done.stdout)

    def test_a_file_object_is_an_archive_too(self) -> None:
        with open(self.folder / "sample.par", "rb") as file:
            fs = ParexFileSystem(fo=file)
            self.assertEqual(fs.cat_file("LAST"), self.unpacked("sample.par")["LAST"])
            fs.close()
        with self.assertRaises(ValueError):
            ParexFileSystem(fo=str(self.folder / "sample.par"), mode="w")
        self.assertEqual(parex.open(self.folder / "sample.par").namelist()[-1], "LAST")


if __name__ == "__main__":
    unittest.main()
