"""The records the reader and the writer give out: Entry and ArchiveHeader.

They live apart from both so that reading, writing and extraction can all
import them without importing one another."""

from typing import Any, Tuple

from . import _native as n


class _Record:
    """Read-only fields named by _FIELDS, compared and shown by them."""

    __slots__ = ()
    _FIELDS: Tuple[str, ...] = ()

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError(f"{type(self).__name__} is read-only")

    def _values(self) -> Tuple[Any, ...]:
        return tuple(getattr(self, f) for f in self._FIELDS)

    def __eq__(self, other: object) -> bool:
        return type(other) is type(self) and other._values() == self._values()  # type: ignore[attr-defined]

    def __hash__(self) -> int:
        return hash(self._values())

    def __repr__(self) -> str:
        inner = ", ".join(f"{f}={getattr(self, f)!r}" for f in self._FIELDS)
        return f"{type(self).__name__}({inner})"


class Entry(_Record):
    """An entry as the reader found it: name (str; bytes that are no UTF-8
    are kept as surrogates, name_bytes gives them back), original_size,
    stored_size, method (0 stored, 16 or 18 LZW), crc (CRC-16), line_length
    and extra_length of its header; archive_index counts the archives of the
    file from 0, archive_offset and header_offset say where its archive
    header and its own header stand."""

    name: str
    original_size: int
    stored_size: int
    method: int
    crc: int
    line_length: int
    extra_length: int
    archive_index: int
    archive_offset: int
    header_offset: int

    _FIELDS = ("name", "original_size", "stored_size", "method", "crc", "line_length", "extra_length",
               "archive_index", "archive_offset", "header_offset")
    # _raw: the library's record, handed back to zq_reader_read, which
    # checks it against the header it reads again; _owner: the archive.
    __slots__ = _FIELDS + ("_raw", "_owner")

    def __init__(self, record: "n.Entry_", owner: Any) -> None:
        put = object.__setattr__
        put(self, "name", n.decode_name(record.name))
        for f in self._FIELDS[1:]:
            put(self, f, getattr(record, f))
        put(self, "_raw", bytes(record))
        put(self, "_owner", owner)

    @property
    def name_bytes(self) -> bytes:
        """The name as the archive holds it (after the reader's
        presentation), bytes for bytes."""
        return n.encode_name(self.name)


class ArchiveHeader(_Record):
    """An archive header of the file: where it stands (offset, index) and
    its fields. variant 18 keeps the case of names; every other variant
    presents them lower-cased, and lookups by name then ignore case."""

    offset: int
    index: int
    entry_count: int
    format_version: int
    writer_level: int
    variant: int
    ebcdic_names: bool
    little_endian: bool
    no_verify: bool

    _FIELDS = ("offset", "index", "entry_count", "format_version", "writer_level", "variant",
               "ebcdic_names", "little_endian", "no_verify")
    __slots__ = _FIELDS

    def __init__(self, a: "n.Archive_") -> None:
        values = (a.offset, a.index, a.entry_count, a.format_version, a.writer_level, a.variant,
                  bool(a.ebcdic_names), bool(a.byte_order), bool(a.no_verify))
        for f, v in zip(self._FIELDS, values):
            object.__setattr__(self, f, v)

    @property
    def folds_names(self) -> bool:
        """Whether the archive presents its names lower-cased, so that a
        name is found whatever its case."""
        return self.variant != 18
