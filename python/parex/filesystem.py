"""A parex archive as a read-only fsspec file system.

    import fsspec

    fs = fsspec.filesystem("parex", fo="A.PAR")
    fs.ls("")                          # the entries, by the names -U makes
    data = fs.cat_file("README.TXT")   # the bytes unpacking writes
    with fsspec.open("parex://README.TXT::A.PAR") as entry:
        first = entry.readline()

The installed package registers the protocol "parex" through the
fsspec.specs entry point, so fsspec (and pandas, Dask and the rest that
open URLs through it) finds it without an import. Each entry is a file
under its name as unpacking with -U creates it (the last of a repeated
name, as unpacking leaves; a name that holds a "/", "\\" or ":" is left
out, as unpacking refuses it), of the size and bytes that unpacking writes
(0xFF past the archive's end included), in directory order.
"""

from __future__ import annotations

from typing import Any, Dict, Optional, Union

import fsspec  # type: ignore[import]
from fsspec.archive import AbstractArchiveFileSystem  # type: ignore[import]
from fsspec.implementations.local import LocalFileSystem  # type: ignore[import]

import parex


class ParexFileSystem(AbstractArchiveFileSystem):  # type: ignore[misc]
    """The entries of the parex archive `fo` (a path or URL that fsspec
    opens, with `target_protocol` and `target_options`, or a binary file
    object), read as files; names are read as text of `encoding`."""

    root_marker = ""
    protocol = "parex"
    cachable = False

    def __init__(self, fo: Any = "", mode: str = "r", target_protocol: Optional[str] = None,
                 target_options: Optional[Dict[str, Any]] = None, encoding: str = "cp932",
                 **kwargs: Any) -> None:
        super().__init__(**kwargs)
        if mode not in ("r", "rb"):
            raise ValueError(f"mode must be 'r', not {mode!r}: the file system is read-only")
        self.of: Any = None
        if isinstance(fo, str):
            self.of = fsspec.open(fo, mode="rb", protocol=target_protocol,
                                  **(target_options or {}))
            if isinstance(self.of.fs, LocalFileSystem):
                # A file on this system: read in place through its path.
                self.fo: Any = self.of.path
            else:
                self.fo = self.of.__enter__()
        else:
            self.fo = fo
        self.archive = parex.Archive(self.fo, encoding=encoding)
        self.dir_cache: Optional[Dict[str, Dict[str, Any]]] = None

    @classmethod
    def _strip_protocol(cls, path: Union[str, Any]) -> str:
        # Entries' paths are relative to the archive, which has no folders.
        stripped: str = super()._strip_protocol(path)
        return stripped.lstrip("/")

    def close(self) -> None:
        self.archive.close()
        if self.of is not None and self.fo is not self.of.path:
            self.of.__exit__(None, None, None)

    def __del__(self) -> None:
        if hasattr(self, "archive"):
            self.close()

    def _get_dirs(self) -> None:
        if self.dir_cache is not None:
            return
        cache: Dict[str, Dict[str, Any]] = {}
        for entry in self.archive:
            name = entry.text
            # A name unpacking refuses in its Unicode form (a path, a drive,
            # no name) is no file of the folder it would make.
            if name in ("", ".", "..") or any(c in name for c in "/\\:\0"):
                continue
            # A later entry of a name replaces the earlier, as its file does.
            cache.pop(name, None)
            cache[name] = {"name": name, "size": entry.file_size, "type": "file",
                           "index": entry.index, "start": entry.start,
                           "past_end": entry.past_end}
        self.dir_cache = cache

    def _open(self, path: str, mode: str = "rb", block_size: Optional[int] = None,
              autocommit: bool = True, cache_options: Optional[Dict[str, Any]] = None,
              **kwargs: Any) -> parex.EntryFile:
        if mode != "rb":
            raise ValueError(f"mode must be 'rb', not {mode!r}: the file system is read-only")
        info = self.info(self._strip_protocol(path))
        if info["type"] != "file":
            raise IsADirectoryError(path)
        return self.archive.open(self.archive[info["index"]])
