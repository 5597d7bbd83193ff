"""The module's copy of parex.h holds: every status, flag, code page and
limit the header defines has its value in the module, and the module's
parex_entry has the header's fields, in their order and of their types.
A value the header gains or changes without the module fails here.

PAREX_HEADER names the header (else the tree's include/parex.h);
PAREX_SONAME, where CTest sets it, the built library's soname, which the
installed module asks the loader for.
"""

from __future__ import annotations

import ctypes
import os
import pathlib
import re
import unittest
from typing import Any, Dict, List, Tuple

import parex

HEADER = pathlib.Path(os.environ.get(
    "PAREX_HEADER", pathlib.Path(__file__).resolve().parents[2] / "include" / "parex.h"))

# Macros of the header that are no values: its guard and the export
# attribute's.
NOT_VALUES = {"PAREX_H_", "PAREX_API", "PAREX_BUILDING_DLL", "PAREX_BUILDING_SHARED"}

# The C types of parex_entry's fields and the ctypes the module gives them.
C_TYPES: Dict[str, Any] = {"size_t": ctypes.c_size_t, "uint32_t": ctypes.c_uint32,
                           "int32_t": ctypes.c_int32, "uint64_t": ctypes.c_uint64,
                           "int64_t": ctypes.c_int64, "unsigned char": ctypes.c_ubyte}


def header_values(text: str) -> Dict[str, int]:
    """Each #define PAREX_... of the header with its value: a number, or an
    expression of numbers and earlier names."""
    values: Dict[str, int] = {}
    for name, body in re.findall(r"^#define (PAREX_\w+)(?:[ \t]+(.*?))?[ \t]*(?:/\*.*)?$", text,
                                 re.MULTILINE):
        if name in NOT_VALUES:
            continue
        expression = re.sub(r"\b(0x[0-9A-Fa-f]+|\d+)u\b", r"\1", body)
        expression = re.sub(r"\bPAREX_\w+\b", lambda m: str(values[m.group(0)]), expression)
        if not re.fullmatch(r"[\s0-9A-Fa-fx()+*-]+", expression):
            raise AssertionError(f"{name} is no value the test can read: {body!r}")
        values[name] = eval(expression)  # digits and operators only, checked above
    return values


def module_value(name: str) -> Any:
    """The module's copy of the header's `name`, or None."""
    short = name[len("PAREX_"):]
    if short in ("CP932", "CP936", "CP949", "CP950", "UTF8"):
        return parex._CODE_PAGES.get("utf-8" if short == "UTF8" else short.lower())
    for candidate in (short, "_" + short):
        if hasattr(parex, candidate):
            return getattr(parex, candidate)
    return None


def header_entry_fields(text: str) -> List[Tuple[str, Any]]:
    """parex_entry's fields, as (name, ctypes type)."""
    body = re.search(r"typedef struct \{(.*?)\} parex_entry;", text, re.DOTALL)
    assert body is not None, "parex.h defines no parex_entry"
    fields = []
    code = re.sub(r"/\*.*?\*/", "", body.group(1), flags=re.DOTALL)
    for declaration in filter(None, (part.strip() for part in code.split(";"))):
        match = re.fullmatch(r"(.+?)\s+(\w+)(?:\[(\w+)\])?", declaration)
        assert match is not None, f"a field the test cannot read: {declaration!r}"
        c_type, name, length = match.groups()
        field = C_TYPES[" ".join(c_type.split())]
        if length is not None:
            field = field * (int(length) if length.isdigit() else header_values(text)[length])
        fields.append((name, field))
    return fields


def same_type(a: Any, b: Any) -> bool:
    if hasattr(a, "_length_") and hasattr(b, "_length_"):
        return bool(a._length_ == b._length_ and same_type(a._type_, b._type_))
    return bool(ctypes.sizeof(a) == ctypes.sizeof(b) and a._type_ == b._type_)


class HeaderTest(unittest.TestCase):
    text = HEADER.read_text(encoding="utf-8")

    def test_every_value_of_the_header_is_the_modules(self) -> None:
        values = header_values(self.text)
        self.assertIn("PAREX_E_INVALID", values)
        for name, value in values.items():
            with self.subTest(name):
                self.assertEqual(module_value(name), value,
                                 f"the module's copy of {name} is not parex.h's {value}")

    def test_every_status_of_the_module_is_the_headers(self) -> None:
        # A status the header dropped or renumbered stays no longer in the
        # module.
        values = header_values(self.text)
        for name in dir(parex):
            if re.fullmatch(r"E_[A-Z_]+|OK", name):
                with self.subTest(name):
                    self.assertEqual(values.get("PAREX_" + name), getattr(parex, name))

    def test_the_entry_layout_is_the_headers(self) -> None:
        header = header_entry_fields(self.text)
        module = parex._Entry._fields_
        self.assertEqual([name for name, _ in module], [name for name, _ in header])
        for (name, ours), (_, theirs) in zip(module, header):
            with self.subTest(name):
                self.assertTrue(same_type(ours, theirs), f"{name}: {ours} against {theirs}")

    @unittest.skipUnless(os.environ.get("PAREX_SONAME"), "PAREX_SONAME not set")
    def test_the_module_asks_for_the_built_librarys_soname(self) -> None:
        if os.name != "nt":
            self.assertEqual(parex._SONAME, os.environ["PAREX_SONAME"])


if __name__ == "__main__":
    unittest.main()
