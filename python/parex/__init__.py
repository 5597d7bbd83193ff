"""Lists, reads, unpacks and packs parex archives through libparex.

    import parex

    with parex.Archive("sample.par") as archive:
        for entry in archive:
            print(entry.text, entry.start, entry.size)
            data = archive.read(entry)
            archive.extract(entry, "out")
    parex.create("new.par", ["out/HELLO.TXT", "out/LAST"])

Every rule of the parex program holds: an entry is unpacked only under a
plain file name, never through a link or over the archive itself, and a file
that reads as no archive, or an entry whose name begins with "-" (which a
later command line would read as an option), is refused unless force=True.
A failure raises parex.Error, whose .status is the library's status and
.text its English text. What Python code hands the module is checked before
the library sees it, as Python's own functions check it: a path holding a
NUL, a negative offset or an Entry of another Archive raise ValueError, a
non-integer TypeError, a size no buffer can have OverflowError.

The module is a ctypes binding: it needs no compiler. It loads the library
named by the environment variable PAREX_LIBRARY, else the one installed
beside it, else the one the system's loader finds.
"""

import ctypes
import operator
import os
import sys

__all__ = ["Archive", "Entry", "Error", "create", "decode_name", "delete", "rename", "update",
           "version"]

# Statuses of parex.h.
OK = 0
E_INVALID = -1
E_NO_MEMORY = -2
E_CANNOT_OPEN = -3
E_NOT_ARCHIVE = -4
E_KEPT = -5
E_REFUSED_NAME = -6
E_CANNOT_CREATE = -7
E_WRITE_FAILED = -8
E_READ_FAILED = -9
E_NO_CONVERSION = -10
E_NO_EXACT_NAME = -11
E_DOES_NOT_FIT = -12
E_NO_ROOM = -13

# Flags of parex.h.
_NO_CLOBBER = 1
_UNICODE = 2
_FORCE = 4

# The code pages that names are read in as text, by the names that
# parex --encoding takes: their values in the flags of parex.h.
_CODE_PAGES = {"cp932": 0x000, "cp936": 0x100, "cp949": 0x200, "cp950": 0x300, "utf-8": 0x400}


def _code_page(encoding):
    """The flag of the code page `encoding` names (any letter case)."""
    try:
        return _CODE_PAGES[encoding.lower()]
    except (KeyError, AttributeError):
        raise ValueError(f"unknown encoding {encoding!r}; known: "
                         + ", ".join(_CODE_PAGES)) from None


class _Entry(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("name", ctypes.c_ubyte * 12),
        ("name_length", ctypes.c_size_t),
        ("start", ctypes.c_uint32),
        ("size", ctypes.c_int32),
        ("past_end", ctypes.c_uint64),
    ]


def _library_path():
    named = os.environ.get("PAREX_LIBRARY")
    if named:
        return named
    try:
        from . import _installed
    except ImportError:
        return "parex.dll" if os.name == "nt" else "libparex.so.2"
    return os.path.normpath(os.path.join(os.path.dirname(__file__), _installed.LIBRARY))


def _load():
    library = ctypes.CDLL(_library_path())
    archive_p = ctypes.c_void_p
    signatures = {
        "parex_open": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(archive_p)]),
        "parex_close": (None, [archive_p]),
        "parex_count": (ctypes.c_size_t, [archive_p]),
        "parex_entry_at": (ctypes.c_int, [archive_p, ctypes.c_size_t, ctypes.POINTER(_Entry)]),
        "parex_read": (ctypes.c_int64, [archive_p, ctypes.c_size_t, ctypes.c_uint64,
                                        ctypes.c_void_p, ctypes.c_size_t]),
        "parex_extract": (ctypes.c_int, [archive_p, ctypes.c_size_t, ctypes.c_char_p,
                                         ctypes.c_uint]),
        "parex_create": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p),
                                        ctypes.c_size_t, ctypes.c_uint]),
        "parex_decode_text": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint,
                                             ctypes.c_char_p, ctypes.c_size_t,
                                             ctypes.POINTER(ctypes.c_size_t)]),
        "parex_update": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p),
                                        ctypes.c_size_t, ctypes.c_uint]),
        "parex_delete": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p),
                                        ctypes.c_size_t, ctypes.c_uint]),
        "parex_rename": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_char_p),
                                        ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t,
                                        ctypes.c_uint]),
        "parex_hash": (ctypes.c_int, [archive_p, ctypes.c_size_t, ctypes.c_char_p,
                                      ctypes.c_char_p, ctypes.c_size_t]),
        "parex_strerror": (ctypes.c_char_p, [ctypes.c_int]),
        "parex_version": (ctypes.c_char_p, []),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


_lib = _load()


class Error(Exception):
    """A failure of libparex: .status is its status, .text its English text,
    .subject what it is about (a path, or an entry's name), exactly as it was
    given. The message shows the subject as repr shows it, as OSError shows a
    file name, so no control character of a name reaches a terminal; an
    entry's name there is its decoded text (`shown`) where it decodes."""

    def __init__(self, status, subject=None, *, shown=None):
        self.status = status
        self.text = _lib.parex_strerror(status).decode("ascii")
        self.subject = subject
        shown = subject if shown is None else shown
        super().__init__(f"{shown!r}: {self.text}" if shown is not None else self.text)


def _check(status, subject=None):
    if status < 0:
        raise Error(status, subject)
    return status


def _decoded(name, code_page=0):
    """The library's status and the UTF-8 text of the bytes `name` in the
    code page of flag `code_page` (None unless the status is OK)."""
    written = ctypes.c_size_t(0)
    room = ctypes.create_string_buffer(3 * len(name) + 1)
    status = _lib.parex_decode_text(name, len(name), code_page, room, len(room),
                                    ctypes.byref(written))
    return status, room.raw[: written.value].decode("utf-8") if status == OK else None


def _check_entry(status, name):
    """As _check, for a failure about the entry of stored name `name`: the
    message shows its decoded text, or its bytes where it does not decode."""
    if status < 0:
        raise Error(status, name, shown=_decoded(name)[1])
    return status


def _path(path):
    """A path as the library takes it: bytes as the system's file functions
    take them, UTF-8 on Windows. A NUL would end the path early, so that
    another file than the one named would be used: refused as open refuses
    it."""
    path = os.fspath(path)
    if (b"\0" if isinstance(path, bytes) else "\0") in path:
        raise ValueError("embedded null byte")
    if isinstance(path, bytes):
        return path
    return path.encode("utf-8") if os.name == "nt" else os.fsencode(path)


def version():
    """The version of the loaded library, as "MAJOR.MINOR.PATCH"."""
    return _lib.parex_version().decode("ascii")


def decode_name(name, encoding="cp932"):
    """The UTF-8 text of bytes of the code page `encoding` (cp932, cp936,
    cp949, cp950 or utf-8, as parex --encoding names them), as unicode=True
    shows and creates names: a byte that begins no character becomes U+FFFD."""
    name = bytes(name)
    status, text = _decoded(name, _code_page(encoding))
    _check(status, name)
    return text


class Entry:
    """One entry as the directory gives it: .name (the stored bytes), .text
    (their decoded form), .start, .size (signed; zero or below is empty),
    .past_end (how many bytes lie past the archive's end) and .index."""

    __slots__ = ("index", "name", "start", "size", "past_end", "_owner")

    def __init__(self, index, name, start, size, past_end, _owner=None):
        self.index = index
        self.name = name
        self.start = start
        self.size = size
        self.past_end = past_end
        # A token of the Archive that listed it, not the Archive itself: an
        # entry kept keeps no archive open.
        self._owner = _owner

    @property
    def text(self):
        return decode_name(self.name)

    def __repr__(self):
        return (f"Entry(index={self.index}, name={self.name!r}, start={self.start}, "
                f"size={self.size}, past_end={self.past_end})")


class Archive:
    """An archive opened for reading: its directory is scanned once, here.
    Use it as a context manager, or call close()."""

    _handle = None

    def __init__(self, path):
        self.path = path
        handle = ctypes.c_void_p()
        _check(_lib.parex_open(_path(path), ctypes.byref(handle)), os.fspath(path))
        self._handle = handle
        self._token = object()
        self._entries = []
        found = _Entry(struct_size=ctypes.sizeof(_Entry))
        for index in range(_lib.parex_count(handle)):
            _check(_lib.parex_entry_at(handle, index, ctypes.byref(found)))
            name = bytes(found.name[: found.name_length])
            self._entries.append(Entry(index, name, found.start, found.size, found.past_end,
                                       self._token))

    def close(self):
        if self._handle is not None:
            _lib.parex_close(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()

    def __len__(self):
        return len(self._entries)

    def __iter__(self):
        return iter(self._entries)

    def __getitem__(self, index):
        return self._entries[index]

    def _open_handle(self):
        if self._handle is None:
            raise ValueError("the archive is closed")
        return self._handle

    def _index(self, entry):
        """The index of `entry`, an Entry of this archive or an index into
        it as a list takes one."""
        if not isinstance(entry, Entry):
            return self._entries[entry].index
        if entry._owner is not self._token:
            raise ValueError("the entry is not one of this archive's")
        return entry.index

    def read(self, entry, offset=0, size=-1):
        """The bytes that unpacking writes for `entry` (an Entry or its
        index), 0xFF past the archive's end, from `offset`: `size` of them,
        or, as a file's read takes a negative size or None, all to the
        entry's end; none from the end on."""
        index = self._index(entry)
        offset = operator.index(offset)
        if offset < 0:
            raise ValueError("negative offset")
        if size is not None:
            size = operator.index(size)
            if size > sys.maxsize:
                raise OverflowError("size larger than a buffer can be")
        left = max(self._entries[index].size, 0) - offset
        wanted = left if size is None or size < 0 else min(size, left)
        handle = self._open_handle()
        if wanted <= 0:
            return b""
        room = ctypes.create_string_buffer(wanted)
        got = _check_entry(_lib.parex_read(handle, index, offset, room, wanted),
                           self._entries[index].name)
        return room.raw[:got]

    def hash(self, entry, algorithm="sha256"):
        """The checksum of the bytes unpacking writes for `entry`, in
        lowercase hexadecimal: algorithm is "sha256", "sha1", "md5" or
        "crc32" (zlib's, 8 digits), as the program's --hash gives it."""
        index = self._index(entry)
        room = ctypes.create_string_buffer(65)
        _check(_lib.parex_hash(self._open_handle(), index, algorithm.encode("ascii"), room,
                               len(room)))
        return room.value.decode("ascii")

    def extract(self, entry, folder, no_clobber=False, unicode=False, force=False,
                encoding="cp932"):
        """Writes `entry` into a file of its name in `folder` (made, one
        level, when missing; None for the current directory) as the program
        unpacks it; with unicode=True under its name read as text of
        `encoding`. Returns True when written, False when no_clobber kept
        what exists under the name."""
        index = self._index(entry)
        flags = ((_NO_CLOBBER if no_clobber else 0) | (_UNICODE if unicode else 0) |
                 (_FORCE if force else 0) | _code_page(encoding))
        status = _lib.parex_extract(self._open_handle(), index,
                                    None if folder is None else _path(folder), flags)
        if status == E_KEPT:
            return False
        _check_entry(status, self._entries[index].name)
        return True


def create(path, files, unicode=False, force=False, encoding="cp932"):
    """Writes a new archive at `path` holding `files` in order, each under the
    last component of its path (with unicode=True that name in the code page
    `encoding`, exactly). A file at `path` is replaced only if it is empty or
    an archive (force=True: any regular file). On failure whatever stood at
    `path` is left as it was."""
    paths = [_path(file) for file in files]
    array = (ctypes.c_char_p * max(len(paths), 1))(*paths)
    flags = (_UNICODE if unicode else 0) | (_FORCE if force else 0) | _code_page(encoding)
    _check(_lib.parex_create(_path(path), array, len(paths), flags), os.fspath(path))


def _name(name, unicode):
    """A name or pattern as the library takes it: bytes as they are; text in
    UTF-8 with unicode=True (and on Windows), else as the system's file
    functions encode it, as the program's command line gives it."""
    if isinstance(name, bytes):
        text = name
    elif unicode or os.name == "nt":
        text = name.encode("utf-8")
    else:
        text = os.fsencode(name)
    if b"\0" in text:
        raise ValueError("embedded null byte")
    return text


def _array(items):
    return (ctypes.c_char_p * max(len(items), 1))(*items)


def _edit_flags(unicode, force, encoding):
    return (_UNICODE if unicode else 0) | (_FORCE if force else 0) | _code_page(encoding)


# The edits, like create, read names with unicode=True as text of
# `encoding` (cp932, cp936, cp949, cp950 or utf-8, as parex --encoding).

def update(archive, files, *, unicode=False, force=False, encoding="cp932"):
    """Puts each of `files` (stored under the last component of its path, as
    create stores it) into the archive at `archive` in place of the last
    entry of that name, or after the last entry. The new archive is what
    create would write from the entries as unpacking gives them, with the
    change; it stands complete or not at all."""
    paths = [_path(file) for file in files]
    _check(_lib.parex_update(_path(archive), _array(paths), len(paths),
                             _edit_flags(unicode, force, encoding)), os.fspath(archive))


def delete(archive, patterns, *, unicode=False, force=False, encoding="cp932"):
    """Removes every entry that one of `patterns` matches, as the program's
    --delete does; Error when a pattern matches none."""
    texts = [_name(pattern, unicode) for pattern in patterns]
    _check(_lib.parex_delete(_path(archive), _array(texts), len(texts),
                             _edit_flags(unicode, force, encoding)), os.fspath(archive))


def rename(archive, pairs, *, unicode=False, force=False, encoding="cp932"):
    """Gives entries new names, pair by pair in turn: `pairs` is a mapping of
    old names to new, or a list of (old, new); each old name is the last
    entry of it, exactly."""
    items = list(pairs.items()) if hasattr(pairs, "items") else list(pairs)
    old = [_name(pair[0], unicode) for pair in items]
    new = [_name(pair[1], unicode) for pair in items]
    _check(_lib.parex_rename(_path(archive), _array(old), _array(new), len(items),
                             _edit_flags(unicode, force, encoding)), os.fspath(archive))
