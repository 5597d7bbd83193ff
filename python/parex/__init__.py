"""Lists, reads, unpacks and packs parex archives through libparex, in the
shape of zipfile and tarfile.

    import parex

    with parex.open("sample.par") as archive:
        print(archive.namelist())
        with archive.open("HELLO.TXT") as entry:
            first_line = entry.readline()
        archive.extractall("out", unicode=True)
    parex.create("new.par", ["out/HELLO.TXT", "out/LAST"], arcnames=["HELLO.TXT", "FIRST"])

Every rule of the parex program holds: an entry is unpacked only under a
plain file name, never through a link or over the archive itself, and a file
that reads as no archive, or an entry whose name begins with "-" (which a
later command line would read as an option), is refused unless force=True.
A failure of the library raises parex.Error, an OSError whose .errno and
.filename are the system's error number and the file it failed on where
there are such, .status the library's status and .text its English text;
parex.BadArchive and parex.RefusedName are the two refusals a caller most
often handles. What Python code hands the module is checked before the
library sees it, as Python's own functions check it: a path holding a NUL, a
negative offset or an Entry of another Archive raise ValueError, an argument
of the wrong kind TypeError, a size no buffer can have OverflowError, a name
no entry has KeyError.

The module is a ctypes binding: it needs no compiler. It loads the library
named by the environment variable PAREX_LIBRARY, else the one installed
beside it, else the one the system's loader finds.
"""

from __future__ import annotations

import ctypes
import io
import operator
import os
import shutil
import stat
import sys
import tempfile
from typing import (Any, Final, Iterable, Iterator, List, Mapping, Optional, Protocol, Sequence,
                    Tuple, Union)

__all__ = ["Archive", "BadArchive", "Entry", "EntryFile", "Error", "RefusedName", "create",
           "decode_name", "delete", "open", "rename", "update", "version"]

# A path as the module takes it, as os.fspath does.
StrPath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class BinaryFile(Protocol):
    """A binary file object as Archive reads one: what has read() giving
    bytes (io's files, gzip's, tempfile's, fsspec's)."""

    def read(self, __size: int = ...) -> bytes: ...


# A name or pattern: text, or the exact stored bytes.
Name = Union[str, bytes]
# An entry named the ways the module takes one: the Entry itself, its index,
# or its name (the last entry of it).
Member = Union["Entry", int, str, bytes]

# The copy of parex.h that the module needs: statuses, flags and code pages
# (python/tests/test_header.py holds it to the header).
OK: Final = 0
E_INVALID: Final = -1
E_NO_MEMORY: Final = -2
E_CANNOT_OPEN: Final = -3
E_NOT_ARCHIVE: Final = -4
E_KEPT: Final = -5
E_REFUSED_NAME: Final = -6
E_CANNOT_CREATE: Final = -7
E_WRITE_FAILED: Final = -8
E_READ_FAILED: Final = -9
E_NO_CONVERSION: Final = -10
E_NO_EXACT_NAME: Final = -11
E_DOES_NOT_FIT: Final = -12
E_NO_ROOM: Final = -13
E_NO_MATCH: Final = -14
E_NO_HASH: Final = -15

_NO_CLOBBER: Final = 1
_UNICODE: Final = 2
_FORCE: Final = 4

MAX_ENTRIES: Final = 255
_CODE_PAGE_MASK: Final = 0xF00
MAX_NAME_LENGTH: Final = 12
_NAME_TEXT_CAPACITY: Final = 3 * MAX_NAME_LENGTH + 1
_HASH_TEXT_CAPACITY: Final = 65

# The code pages that names are read in as text, by the names that
# parex --encoding takes: their values in the flags of parex.h.
_CODE_PAGES: Final = {"cp932": 0x000, "cp936": 0x100, "cp949": 0x200, "cp950": 0x300,
                      "utf-8": 0x400}

# The shared library the system's loader is asked for when the module was
# installed without the path to one (as the Debian package installs it).
_SONAME: Final = "libparex.so.2"


def _code_page(encoding: str) -> int:
    """The flag of the code page `encoding` names (any letter case)."""
    if not isinstance(encoding, str):
        raise TypeError(f"encoding must be str, not {type(encoding).__name__}")
    try:
        return _CODE_PAGES[encoding.lower()]
    except KeyError:
        raise ValueError(f"unknown encoding {encoding!r}; known: "
                         + ", ".join(_CODE_PAGES)) from None


class _Entry(ctypes.Structure):
    # parex_entry of parex.h, in its order.
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("name", ctypes.c_ubyte * MAX_NAME_LENGTH),
        ("name_length", ctypes.c_size_t),
        ("start", ctypes.c_uint32),
        ("size", ctypes.c_int32),
        ("past_end", ctypes.c_uint64),
    ]


def _library_path() -> str:
    named = os.environ.get("PAREX_LIBRARY")
    if named:
        return named
    try:
        from . import _installed  # type: ignore[attr-defined]
    except ImportError:
        return "parex.dll" if os.name == "nt" else _SONAME
    library: str = _installed.LIBRARY
    return os.path.normpath(os.path.join(os.path.dirname(__file__), library))


def _load() -> Any:
    library = ctypes.CDLL(_library_path())
    archive_p = ctypes.c_void_p
    names = ctypes.POINTER(ctypes.c_char_p)
    signatures: Mapping[str, Tuple[Any, List[Any]]] = {
        "parex_open": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(archive_p)]),
        "parex_open_fd": (ctypes.c_int, [ctypes.c_int, ctypes.POINTER(archive_p)]),
        "parex_open_memory": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t,
                                             ctypes.POINTER(archive_p)]),
        "parex_close": (None, [archive_p]),
        "parex_count": (ctypes.c_size_t, [archive_p]),
        "parex_entry_at": (ctypes.c_int, [archive_p, ctypes.c_size_t, ctypes.POINTER(_Entry)]),
        "parex_read": (ctypes.c_int64, [archive_p, ctypes.c_size_t, ctypes.c_uint64,
                                        ctypes.c_void_p, ctypes.c_size_t]),
        "parex_extract": (ctypes.c_int, [archive_p, ctypes.c_size_t, ctypes.c_char_p,
                                         ctypes.c_uint]),
        "parex_create": (ctypes.c_int, [ctypes.c_char_p, names, ctypes.c_size_t, ctypes.c_uint]),
        "parex_decode_text": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint,
                                             ctypes.c_char_p, ctypes.c_size_t,
                                             ctypes.POINTER(ctypes.c_size_t)]),
        "parex_update": (ctypes.c_int, [ctypes.c_char_p, names, ctypes.c_size_t, ctypes.c_uint]),
        "parex_delete": (ctypes.c_int, [ctypes.c_char_p, names, ctypes.c_size_t, ctypes.c_uint]),
        "parex_rename": (ctypes.c_int, [ctypes.c_char_p, names, names, ctypes.c_size_t,
                                        ctypes.c_uint]),
        "parex_hash": (ctypes.c_int, [archive_p, ctypes.c_size_t, ctypes.c_char_p,
                                      ctypes.c_char_p, ctypes.c_size_t]),
        "parex_last_errno": (ctypes.c_int, []),
        "parex_last_path": (ctypes.c_char_p, []),
        "parex_strerror": (ctypes.c_char_p, [ctypes.c_int]),
        "parex_version": (ctypes.c_char_p, []),
        "parex_version_number": (ctypes.c_uint, []),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


_lib: Any = _load()


def _status_text(status: int) -> str:
    text: bytes = _lib.parex_strerror(status)
    return text.decode("ascii")


def _system_path(path: bytes) -> str:
    """A path the library gives back, as Python names files: UTF-8 on
    Windows, the system's bytes elsewhere."""
    return path.decode("utf-8", "replace") if os.name == "nt" else os.fsdecode(path)


class Error(OSError):
    """A failure of libparex. .status is its status and .text its English
    text; .errno the system's error number behind it (None where there was
    none) and .filename the file it failed on (an input file, the archive,
    an entry's target), as OSError gives them; .subject what the call was
    about (a path, or an entry's stored name), exactly as it was given.

    The message shows the subject as repr shows it, as OSError shows a file
    name, so no control character of a name reaches a terminal; an entry's
    name there is its decoded text where it decodes."""

    status: int
    text: str
    subject: object

    def __init__(self, status: int, subject: object = None, *, shown: object = None,
                 errno: Optional[int] = None, filename: Optional[str] = None) -> None:
        text = _status_text(status)
        super().__init__(errno if errno else None, text, filename)
        self.status = status
        self.text = text
        self.subject = subject
        self._shown = subject if shown is None else shown

    def __str__(self) -> str:
        words = f"{self._shown!r}: {self.text}" if self._shown is not None else self.text
        if self.errno:
            words += f" ({os.strerror(self.errno)})"
        return words

    def __reduce__(self) -> Tuple[Any, ...]:
        return (type(self), (self.status, self.subject),
                {"errno": self.errno, "filename": self.filename, "_shown": self._shown})


class BadArchive(Error):
    """A file that reads as no archive (its entries would write more bytes
    than it holds): unpacked, or packed over, only with force=True."""


class RefusedName(Error):
    """A name unpacking does not create, or packing cannot store: not a plain
    file name, one that begins with "-" (unpacked only with force=True), one
    that repeats or that another entry holds, or one with no exact form in
    the code page."""


_ERROR_CLASSES: Final = {E_NOT_ARCHIVE: BadArchive, E_REFUSED_NAME: RefusedName,
                         E_NO_EXACT_NAME: RefusedName}


def _error(status: int, subject: object, *, shown: object = None,
           renamed: Optional[Mapping[str, str]] = None) -> Error:
    """The exception for a failing call's `status`, with the detail the
    library kept of it on this thread; `renamed` maps paths the module made
    back to the ones the caller gave."""
    errno: int = _lib.parex_last_errno()
    path: Optional[bytes] = _lib.parex_last_path()
    filename = None if path is None else _system_path(path)
    if renamed and filename is not None:
        filename = renamed.get(filename, filename)
    return _ERROR_CLASSES.get(status, Error)(status, subject, shown=shown, errno=errno,
                                             filename=filename)


def _check(status: int, subject: object = None, **details: Any) -> int:
    if status < 0:
        raise _error(status, subject, **details)
    return status


def _decoded(name: bytes, code_page: int = 0) -> Tuple[int, Optional[str]]:
    """The library's status and the UTF-8 text of the bytes `name` in the
    code page of flag `code_page` (None unless the status is OK)."""
    written = ctypes.c_size_t(0)
    room = ctypes.create_string_buffer(3 * len(name) + 1)
    status: int = _lib.parex_decode_text(name, len(name), code_page, room, len(room),
                                         ctypes.byref(written))
    return status, room.raw[: written.value].decode("utf-8") if status == OK else None


def _path(path: StrPath, what: str = "path") -> bytes:
    """A path as the library takes it: bytes as the system's file functions
    take them, UTF-8 on Windows. A NUL would end the path early, so that
    another file than the one named would be used: refused as open refuses
    it."""
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"{what} must be str, bytes or os.PathLike, not {type(path).__name__}")
    named = os.fspath(path)
    if isinstance(named, bytes):
        if b"\0" in named:
            raise ValueError("embedded null byte")
        return named
    if "\0" in named:
        raise ValueError("embedded null byte")
    return named.encode("utf-8") if os.name == "nt" else os.fsencode(named)


def _shown_path(path: StrPath) -> Union[str, bytes]:
    return os.fspath(path)


def _str_path(path: StrPath) -> str:
    named = os.fspath(path)
    return os.fsdecode(named) if isinstance(named, bytes) else named


def _flags(*, unicode: object = False, force: object = False, no_clobber: object = False,
           encoding: str = "cp932") -> int:
    return ((_UNICODE if unicode else 0) | (_FORCE if force else 0) |
            (_NO_CLOBBER if no_clobber else 0) | _code_page(encoding))


def version() -> str:
    """The version of the loaded library, as "MAJOR.MINOR.PATCH"."""
    text: bytes = _lib.parex_version()
    return text.decode("ascii")


def version_number() -> int:
    """The version of the loaded library as one number: MAJOR * 10000 +
    MINOR * 100 + PATCH."""
    return int(_lib.parex_version_number())


def decode_name(name: bytes, encoding: str = "cp932") -> str:
    """The UTF-8 text of bytes of the code page `encoding` (cp932, cp936,
    cp949, cp950 or utf-8, as parex --encoding names them), as unicode=True
    shows and creates names: a byte that begins no character becomes U+FFFD."""
    if not isinstance(name, (bytes, bytearray, memoryview)):
        raise TypeError(f"name must be bytes, not {type(name).__name__}")
    stored = bytes(name)
    status, text = _decoded(stored, _code_page(encoding))
    _check(status, stored)
    assert text is not None
    return text


class Entry:
    """One entry as the directory gives it: .name (the stored bytes), .text
    (their decoded form, as unicode=True names the file), .start, .size
    (signed; zero or below is empty), .past_end (how many bytes lie past the
    archive's end), .index; .filename and .file_size are .text and the
    number of bytes unpacking writes, as zipfile's ZipInfo names them."""

    __slots__ = ("index", "name", "start", "size", "past_end", "encoding", "_owner", "_text")

    def __init__(self, index: int, name: bytes, start: int, size: int, past_end: int,
                 _owner: object = None, *, encoding: str = "cp932") -> None:
        self.index = index
        self.name = name
        self.start = start
        self.size = size
        self.past_end = past_end
        self.encoding = encoding
        # A token of the Archive that listed it, not the Archive itself: an
        # entry kept keeps no archive open.
        self._owner = _owner
        self._text: Optional[str] = None

    @property
    def text(self) -> str:
        if self._text is None:
            self._text = decode_name(self.name, self.encoding)
        return self._text

    @property
    def filename(self) -> str:
        return self.text

    @property
    def file_size(self) -> int:
        return max(self.size, 0)

    def is_dir(self) -> bool:
        """False: every entry is a file (zipfile's ZipInfo asks the same)."""
        return False

    def __repr__(self) -> str:
        return (f"Entry(index={self.index}, name={self.name!r}, start={self.start}, "
                f"size={self.size}, past_end={self.past_end})")


def _as_bytes(data: object) -> bytes:
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"the file object gave {type(data).__name__}, not bytes: "
                        "open it in binary mode")
    return bytes(data)


def _file_descriptor(file: object) -> Optional[int]:
    """The descriptor of a file object that reads a regular file of the
    system from its first byte (io.FileIO, or a buffered reader over one);
    None for any other, whose bytes the module reads into memory. A
    wrapper that only forwards another file's fileno (gzip's, say) reads
    other bytes than that descriptor's."""
    raw = file if isinstance(file, io.FileIO) else getattr(file, "raw", None)
    if not isinstance(raw, io.FileIO) or raw.closed:
        return None
    # A pipe or a terminal has no bytes to read at offsets: read as it
    # comes, into memory.
    if not stat.S_ISREG(os.fstat(raw.fileno()).st_mode):
        return None
    return raw.fileno()


class Archive:
    """An archive opened for reading, from a path (str, bytes or
    os.PathLike) or a binary file object: its directory is scanned once,
    here. A file object of a regular file is read through its descriptor
    (the library takes its own duplicate); any other is read into memory
    first. Names are read as text of `encoding` (namelist, getinfo, and
    unicode=True in extract). Use it as a context manager, or call close()."""

    _handle: Optional[ctypes.c_void_p] = None

    def __init__(self, file: Union[StrPath, BinaryFile], *, encoding: str = "cp932") -> None:
        _code_page(encoding)
        self.encoding = encoding
        self.filename: Optional[Union[str, bytes]] = None
        self._memory: Optional[bytes] = None
        handle = ctypes.c_void_p()
        if isinstance(file, (str, bytes, os.PathLike)):
            self.path: Optional[StrPath] = file
            self.filename = _shown_path(file)
            _check(_lib.parex_open(_path(file, "file"), ctypes.byref(handle)), self.filename)
        elif callable(getattr(file, "read", None)):
            if isinstance(file, io.TextIOBase):
                raise TypeError("the file object is open in text mode: open it in binary mode")
            self.path = None
            name = getattr(file, "name", None)
            self.filename = name if isinstance(name, (str, bytes)) else None
            descriptor = _file_descriptor(file)
            if descriptor is not None:
                status = _lib.parex_open_fd(descriptor, ctypes.byref(handle))
            else:
                # The archive from its first byte where the file can go
                # there, as zipfile reads one; else from where it stands.
                seek = getattr(file, "seek", None)
                if callable(seek) and getattr(file, "seekable", lambda: False)():
                    seek(0)
                self._memory = _as_bytes(file.read())
                status = _lib.parex_open_memory(self._memory, len(self._memory),
                                                ctypes.byref(handle))
            _check(status, self.filename)
        else:
            raise TypeError("file must be a path (str, bytes, os.PathLike) or a binary file "
                            f"object, not {type(file).__name__}")
        self._handle = handle
        self._token = object()
        self._entries: List[Entry] = []
        found = _Entry()
        for index in range(_lib.parex_count(handle)):
            found.struct_size = ctypes.sizeof(_Entry)
            _check(_lib.parex_entry_at(handle, index, ctypes.byref(found)))
            name = bytes(found.name[: found.name_length])
            entry = Entry(index, name, found.start, found.size, found.past_end, self._token,
                          encoding=encoding)
            # Decoded once, here, so that looking names up asks the library
            # nothing; where the code page does not convert, .text raises.
            entry._text = _decoded(name, _code_page(encoding))[1]
            self._entries.append(entry)

    def close(self) -> None:
        if self._handle is not None:
            _lib.parex_close(self._handle)
            self._handle = None
            self._memory = None

    @property
    def closed(self) -> bool:
        return self._handle is None

    def __enter__(self) -> Archive:
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"entries={len(self._entries)}"
        return f"<parex.Archive filename={self.filename!r} {state}>"

    def __len__(self) -> int:
        return len(self._entries)

    def __iter__(self) -> Iterator[Entry]:
        return iter(self._entries)

    def __getitem__(self, index: int) -> Entry:
        return self._entries[index]

    def __contains__(self, name: object) -> bool:
        try:
            self.getinfo(name)  # type: ignore[arg-type]
        except (KeyError, TypeError):
            return False
        return True

    def infolist(self) -> List[Entry]:
        """Every entry, in directory order."""
        return list(self._entries)

    def namelist(self) -> List[str]:
        """Every entry's name as unicode=True creates it, in directory order
        (repeated names as often as they stand)."""
        return [entry.text for entry in self._entries]

    def getinfo(self, name: Name) -> Entry:
        """The last entry of `name` (its text, as namelist gives it, or its
        stored bytes), the one whose file unpacking leaves; KeyError if no
        entry has it."""
        if isinstance(name, str):
            matches = [entry for entry in self._entries if entry.text == name]
        elif isinstance(name, bytes):
            matches = [entry for entry in self._entries if entry.name == name]
        else:
            raise TypeError(f"name must be str or bytes, not {type(name).__name__}")
        if not matches:
            raise KeyError(f"there is no entry named {name!r} in the archive")
        return matches[-1]

    def _handle_open(self) -> ctypes.c_void_p:
        if self._handle is None:
            raise ValueError("the archive is closed")
        return self._handle

    def _member(self, member: Member) -> Entry:
        """The entry `member` names: an Entry of this archive, an index into
        it as a list takes one, or a name as getinfo takes it."""
        if isinstance(member, Entry):
            if member._owner is not self._token:
                raise ValueError("the entry is not one of this archive's")
            return member
        if isinstance(member, (str, bytes)):
            return self.getinfo(member)
        if isinstance(member, bool) or not isinstance(member, int):
            raise TypeError("member must be an Entry, an index or a name, not "
                            f"{type(member).__name__}")
        return self._entries[member]

    def _raise_for_entry(self, status: int, entry: Entry) -> None:
        if status < 0:
            raise _error(status, entry.name, shown=_decoded(entry.name)[1])

    def _read_into(self, entry: Entry, offset: int, room: Any, wanted: int) -> int:
        got: int = _lib.parex_read(self._handle_open(), entry.index, offset, room, wanted)
        self._raise_for_entry(got, entry)
        return got

    def read(self, member: Member, offset: int = 0, size: Optional[int] = -1) -> bytes:
        """The bytes that unpacking writes for `member` (an Entry, its index
        or its name), 0xFF past the archive's end, from `offset`: `size` of
        them, or, as a file's read takes a negative size or None, all to the
        entry's end; none from the end on."""
        entry = self._member(member)
        offset = operator.index(offset)
        if offset < 0:
            raise ValueError("negative offset")
        if size is not None:
            size = operator.index(size)
            if size > sys.maxsize:
                raise OverflowError("size larger than a buffer can be")
        left = entry.file_size - offset
        wanted = left if size is None or size < 0 else min(size, left)
        self._handle_open()
        if wanted <= 0:
            return b""
        room = ctypes.create_string_buffer(wanted)
        got = self._read_into(entry, offset, room, wanted)
        return room.raw[:got]

    def open(self, member: Member, mode: str = "r") -> EntryFile:
        """A readable, seekable binary file of the bytes unpacking writes for
        `member`, read from the archive as it is read, never loaded whole."""
        if mode not in ("r", "rb"):
            raise ValueError(f"mode must be 'r', not {mode!r}: an entry is only read")
        return EntryFile(self, self._member(member))

    def hash(self, member: Member, algorithm: str = "sha256") -> str:
        """The checksum of the bytes unpacking writes for `member`, in
        lowercase hexadecimal: algorithm is "sha256", "sha1", "md5" or
        "crc32" (zlib's, 8 digits), as the program's --hash gives it."""
        entry = self._member(member)
        if not isinstance(algorithm, str):
            raise TypeError(f"algorithm must be str, not {type(algorithm).__name__}")
        if "\0" in algorithm:
            raise ValueError("embedded null character")
        room = ctypes.create_string_buffer(_HASH_TEXT_CAPACITY)
        _check(_lib.parex_hash(self._handle_open(), entry.index,
                               algorithm.encode("ascii", "replace"), room, len(room)),
               algorithm)
        return room.value.decode("ascii")

    def _target_name(self, entry: Entry, unicode: bool, encoding: str) -> str:
        if unicode:
            return decode_name(entry.name, encoding)
        if os.name == "nt":
            # parex.exe names the file by the stored bytes in the ANSI code
            # page.
            return entry.name.decode("mbcs", "replace")
        return os.fsdecode(entry.name)

    def extract(self, member: Member, path: Optional[StrPath] = None, *, unicode: bool = False,
                no_clobber: bool = False, force: bool = False,
                encoding: Optional[str] = None) -> Optional[str]:
        """Writes `member` into a file of its name in the folder `path` (made,
        one level, when missing; None for the current directory) as the
        program unpacks it; with unicode=True under its name read as text of
        `encoding` (the archive's unless given). Returns the path of the
        file written, or None when no_clobber kept what exists there."""
        entry = self._member(member)
        encoding = self.encoding if encoding is None else encoding
        flags = _flags(unicode=unicode, force=force, no_clobber=no_clobber, encoding=encoding)
        folder = None if path is None else _path(path)
        status: int = _lib.parex_extract(self._handle_open(), entry.index, folder, flags)
        if status == E_KEPT:
            return None
        self._raise_for_entry(status, entry)
        name = self._target_name(entry, unicode, encoding)
        return name if path is None else os.path.join(_str_path(path), name)

    def extractall(self, path: Optional[StrPath] = None,
                   members: Optional[Iterable[Member]] = None, *, unicode: bool = False,
                   no_clobber: bool = False, force: bool = False,
                   encoding: Optional[str] = None) -> List[str]:
        """Extracts `members` in their order (every entry, in directory
        order, unless given), as `parex -d path` unpacks them: a later entry
        of a repeated name replaces the earlier one's file. The first
        failure raises, where the program would go on to the next entry.
        Returns the paths written (none for what no_clobber kept)."""
        if isinstance(members, (str, bytes)):
            raise TypeError("members must be a list of members, not one name")
        chosen = self._entries if members is None else [self._member(m) for m in members]
        written = []
        for entry in chosen:
            done = self.extract(entry, path, unicode=unicode, no_clobber=no_clobber, force=force,
                                encoding=encoding)
            if done is not None:
                written.append(done)
        return written


class EntryFile(io.BufferedIOBase):
    """The bytes unpacking writes for one entry, as a read-only binary file:
    each read asks the library for the bytes at the position, so an entry is
    never held whole. It reads as long as its Archive is open."""

    def __init__(self, archive: Archive, entry: Entry) -> None:
        super().__init__()
        self._archive = archive
        self._entry = entry
        self._position = 0
        self.name = entry.text

    @property
    def entry(self) -> Entry:
        return self._entry

    def _check_open(self) -> None:
        if self.closed:
            raise ValueError("I/O operation on closed file")
        self._archive._handle_open()

    def readable(self) -> bool:
        self._check_open()
        return True

    def seekable(self) -> bool:
        self._check_open()
        return True

    def writable(self) -> bool:
        self._check_open()
        return False

    def tell(self) -> int:
        self._check_open()
        return self._position

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        self._check_open()
        offset = operator.index(offset)
        bases = {io.SEEK_SET: 0, io.SEEK_CUR: self._position, io.SEEK_END: self._entry.file_size}
        if whence not in bases:
            raise ValueError(f"invalid whence ({whence!r}, should be 0, 1 or 2)")
        if whence == io.SEEK_SET and offset < 0:
            raise ValueError(f"negative seek position {offset}")
        # From the current position or the end, as io.BytesIO: no further
        # back than the start.
        position = max(bases[whence] + offset, 0)
        self._position = position
        return position

    def read(self, size: Optional[int] = -1) -> bytes:
        self._check_open()
        data = self._archive.read(self._entry, self._position, size)
        self._position += len(data)
        return data

    def read1(self, size: Optional[int] = -1) -> bytes:
        return self.read(size)

    def readinto(self, buffer: Any) -> int:
        self._check_open()
        view = memoryview(buffer).cast("B")
        wanted = min(len(view), self._entry.file_size - self._position)
        if wanted <= 0:
            return 0
        room = (ctypes.c_char * wanted).from_buffer(view)
        got = self._archive._read_into(self._entry, self._position, room, wanted)
        self._position += got
        return got

    def readinto1(self, buffer: Any) -> int:
        return self.readinto(buffer)

    def readline(self, size: Optional[int] = -1) -> bytes:
        self._check_open()
        limit = -1 if size is None else operator.index(size)
        line = bytearray()
        while limit < 0 or len(line) < limit:
            chunk = self._archive.read(self._entry, self._position,
                                       8192 if limit < 0 else min(8192, limit - len(line)))
            if not chunk:
                break
            end = chunk.find(b"\n")
            if end >= 0:
                chunk = chunk[: end + 1]
            line += chunk
            self._position += len(chunk)
            if end >= 0:
                break
        return bytes(line)

    def detach(self) -> io.RawIOBase:
        raise io.UnsupportedOperation("an entry's file has no raw stream")

    def __repr__(self) -> str:
        return f"<parex.EntryFile name={self.name!r} size={self._entry.file_size}>"


def open(file: Union[StrPath, BinaryFile], mode: str = "r", *,
         encoding: str = "cp932") -> Archive:
    """The archive at `file` (a path or a binary file object), opened for
    reading as Archive opens it; "r" is the only mode (create writes
    archives)."""
    if mode not in ("r", "rb"):
        raise ValueError(f"mode must be 'r', not {mode!r}: parex.create writes archives")
    return Archive(file, encoding=encoding)


def _name(name: Name, unicode: bool) -> bytes:
    """A name or pattern as the library takes it: bytes as they are; text in
    UTF-8 with unicode=True (and on Windows), else as the system's file
    functions encode it, as the program's command line gives it."""
    if isinstance(name, bytes):
        text = name
    elif isinstance(name, str):
        text = name.encode("utf-8") if unicode or os.name == "nt" else os.fsencode(name)
    else:
        raise TypeError(f"a name must be str or bytes, not {type(name).__name__}")
    if b"\0" in text:
        raise ValueError("embedded null byte")
    return text


def _array(items: Sequence[bytes]) -> Any:
    return (ctypes.c_char_p * max(len(items), 1))(*items)


def _paths(files: Iterable[StrPath]) -> List[bytes]:
    if isinstance(files, (str, bytes, os.PathLike)):
        raise TypeError("files must be a list of paths, not one path")
    return [_path(file, "each file") for file in files]


def _under_names(files: List[StrPath], arcnames: Sequence[Name], unicode: bool,
                 folder: str) -> Tuple[List[bytes], Mapping[str, str]]:
    """Paths under which `files` read as their `arcnames`: a link (or, where
    the system makes none, a hard link or a copy) of each in a folder of its
    own in `folder`, so that the library stores each under its last
    component. Also the map from those paths back to the files."""
    paths = []
    renamed = {}
    for k, (file, arcname) in enumerate(zip(files, arcnames)):
        stored = _name(arcname, unicode)
        separators = b"/\\" if os.name == "nt" else b"/"
        if stored in (b"", b".", b"..") or any(c in stored for c in separators):
            raise RefusedName(E_REFUSED_NAME, arcname)
        own = os.path.join(os.fsencode(folder), b"%d" % k)
        os.mkdir(own)
        link = os.path.join(own, stored)
        source = os.path.abspath(os.fspath(file))
        try:
            os.symlink(source, link)
        except OSError:
            try:
                os.link(source, link)
            except OSError:
                shutil.copyfile(source, link)
        paths.append(_path(link))
        renamed[_system_path(_path(link))] = _str_path(file)
    return paths, renamed


def create(path: StrPath, files: Iterable[StrPath], *,
           arcnames: Optional[Sequence[Name]] = None, unicode: bool = False, force: bool = False,
           encoding: str = "cp932") -> None:
    """Writes a new archive at `path` holding `files` in order, each under
    the last component of its path, or under its name in `arcnames` (one
    plain file name for each file; with unicode=True that name in the code
    page `encoding`, exactly). A file at `path` is replaced only if it is
    empty or an archive (force=True: any regular file). On failure whatever
    stood at `path` is left as it was."""
    flags = _flags(unicode=unicode, force=force, encoding=encoding)
    target = _path(path)
    if arcnames is None:
        paths = _paths(files)
        _check(_lib.parex_create(target, _array(paths), len(paths), flags), _shown_path(path))
        return
    sources = list(files)
    _paths(sources)
    if isinstance(arcnames, (str, bytes)):
        raise TypeError("arcnames must be a list of names, not one name")
    names = list(arcnames)
    if len(names) != len(sources):
        raise ValueError(f"{len(sources)} files but {len(names)} arcnames")
    with tempfile.TemporaryDirectory(prefix="parex-arcnames-") as folder:
        paths, renamed = _under_names(sources, names, unicode, folder)
        _check(_lib.parex_create(target, _array(paths), len(paths), flags), _shown_path(path),
               renamed=renamed)


# The edits, like create, read names with unicode=True as text of
# `encoding` (cp932, cp936, cp949, cp950 or utf-8, as parex --encoding).

def update(archive: StrPath, files: Iterable[StrPath], *, unicode: bool = False,
           force: bool = False, encoding: str = "cp932") -> None:
    """Puts each of `files` (stored under the last component of its path, as
    create stores it) into the archive at `archive` in place of the last
    entry of that name, or after the last entry. The new archive is what
    create would write from the entries as unpacking gives them, with the
    change; it stands complete or not at all."""
    paths = _paths(files)
    _check(_lib.parex_update(_path(archive), _array(paths), len(paths),
                             _flags(unicode=unicode, force=force, encoding=encoding)),
           _shown_path(archive))


def delete(archive: StrPath, patterns: Iterable[Name], *, unicode: bool = False,
           force: bool = False, encoding: str = "cp932") -> None:
    """Removes every entry that one of `patterns` matches, as the program's
    --delete does; Error when a pattern matches none."""
    if isinstance(patterns, (str, bytes)):
        raise TypeError("patterns must be a list of patterns, not one pattern")
    texts = [_name(pattern, unicode) for pattern in patterns]
    _check(_lib.parex_delete(_path(archive), _array(texts), len(texts),
                             _flags(unicode=unicode, force=force, encoding=encoding)),
           _shown_path(archive))


def rename(archive: StrPath,
           pairs: Union[Mapping[str, Name], Mapping[bytes, Name], Mapping[Name, Name],
                        Iterable[Tuple[Name, Name]]], *,
           unicode: bool = False, force: bool = False, encoding: str = "cp932") -> None:
    """Gives entries new names, pair by pair in turn: `pairs` is a mapping of
    old names to new, or a list of (old, new); each old name is the last
    entry of it, exactly."""
    items = list(pairs.items()) if isinstance(pairs, Mapping) else list(pairs)
    for pair in items:
        if isinstance(pair, (str, bytes)) or len(pair) != 2:
            raise TypeError("each pair must be (old, new)")
    old = [_name(pair[0], unicode) for pair in items]
    new = [_name(pair[1], unicode) for pair in items]
    _check(_lib.parex_rename(_path(archive), _array(old), _array(new), len(items),
                             _flags(unicode=unicode, force=force, encoding=encoding)),
           _shown_path(archive))
