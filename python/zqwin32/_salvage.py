"""The salvage walk of a damaged file: zqwin32.salvage(source).

    with zqwin32.salvage("damaged.zq") as s:
        for item in s:
            if item.kind == "entry" and item.status == 0:
                data = s.read(item.entry)
            elif item.kind == "entry":
                some = s.read_partial(item.entry)  # what decoded before the fault

It follows the chain of entry headers where it holds and scans forward for
the next archive or plausible entry header where it breaks, as the library's
zq_reader_salvage_next does (zq.h states the rules). Each entry it gives is
verified on the way. An entry found by scanning stands in a damaged file and
passed a CRC-16 only, which lets 1 damaged entry in 65,536 through.
"""

import ctypes
from typing import Iterator, List, Optional

from . import _native as n
from ._reader import Archive, Name
from ._records import ArchiveHeader, Entry

# zq.h: the kinds of item, how an entry was found, its flags.
_KINDS = {1: "entry", 2: "archive", 3: "skipped"}
_FOUND_BY = {1: "walk", 2: "scan"}
_TRUNCATED = 1
# The archive_offset of an entry before any archive header found.
ASSUMED_ARCHIVE = 2**64 - 1


class SalvageItem:
    """One item of the walk, in file order: kind is "entry", "archive" (an
    archive header) or "skipped" (bytes that no item covers); offset and
    size say which bytes of the file it covers. For an entry: entry (an
    Entry, for read and read_partial), found_by ("walk" or "scan"), status
    (0 when it verified, else the code of its first fault, such as
    ERR_CRC or ERR_TRUNCATED; ERR_SALVAGE_LIMIT for one given unverified
    once the walk's bound on reading entries that fail was spent), truncated (its data runs past the end of the
    file), decoded (the bytes its decoding gave) and archive (the
    ArchiveHeader it is read with; None where no header stood before it).
    For an archive header: archive."""

    __slots__ = ("kind", "offset", "size", "entry", "found_by", "status", "truncated", "decoded", "archive")

    def __init__(self, raw: n.SalvageItem_, entry: Optional[Entry]) -> None:
        self.kind = _KINDS.get(raw.kind, "unknown")
        self.offset = raw.offset
        self.size = raw.size
        self.entry = entry
        self.found_by = _FOUND_BY.get(raw.found_by)
        self.status = raw.status
        self.truncated = bool(raw.flags & _TRUNCATED)
        self.decoded = raw.decoded
        assumed = self.kind == "entry" and raw.archive.offset == ASSUMED_ARCHIVE
        self.archive = None if self.kind == "skipped" or assumed else ArchiveHeader(raw.archive)

    def __repr__(self) -> str:
        if self.kind != "entry":
            return f"SalvageItem({self.kind}, offset={self.offset}, size={self.size})"
        assert self.entry is not None
        return (f"SalvageItem(entry {n.printable(self.entry.name)!r}, offset={self.offset}, "
                f"found_by={self.found_by}, status={self.status})")


class Salvage(Archive):
    """A damaged file opened for the salvage walk: a path, a binary file
    object that can seek, or bytes, as zqwin32.open takes them, also when no
    archive header stands in it at all. Iterate it for SalvageItem records
    (len() counts them); the walk is made once, on the first iteration, and
    kept. The ordinary walk (entries, namelist, getentry) stays that of
    zqwin32.open, and raises at the first damage."""

    def __init__(self, source) -> None:  # type: ignore[no-untyped-def]
        self._items: Optional[List[SalvageItem]] = None
        super().__init__(source)

    def _open(self, source) -> None:  # type: ignore[no-untyped-def]
        n.lib().zq_reader_salvage_mode(self._reader, 1)
        super()._open(source)

    def _salvage_all(self) -> List[SalvageItem]:
        with self._lock:
            if self._items is not None:
                return self._items
            self._check_open()
            items: List[SalvageItem] = []
            entry, raw = n.Entry_(), n.SalvageItem_()
            self._stream = None  # the walk closes an entry open for streaming
            while True:
                self._busy = True  # a file object's callbacks run Python code
                try:
                    result = self._lib.zq_reader_salvage_next(self._reader, ctypes.byref(entry), ctypes.byref(raw))
                finally:
                    self._busy = False
                if not self._raise_io(result):
                    break
                found = Entry(entry, self) if raw.kind == 1 else None
                items.append(SalvageItem(raw, found))
            self._items = items
            return items

    def __iter__(self) -> Iterator[SalvageItem]:  # type: ignore[override]
        return iter(self._salvage_all())

    def __len__(self) -> int:
        return len(self._salvage_all())

    @property
    def items(self) -> List[SalvageItem]:
        """Every item of the salvage walk, in file order."""
        return list(self._salvage_all())

    def read_partial(self, entry: Name) -> bytes:
        """The bytes that decoded of an entry, up to its first fault, with
        no error for the fault: all of them for an entry that verified."""
        out = bytearray()

        def put(address: int, count: int) -> None:
            out.extend(ctypes.string_at(address, count))

        try:
            self._decode(entry, 0, put)
        except n.Error as e:
            if e.code < n._FIRST_LIBRARY_CODE:  # an errno: the file, not the entry, failed
                raise
        return bytes(out)


def salvage(source) -> Salvage:  # type: ignore[no-untyped-def]
    """Opens source for the salvage walk (see Salvage)."""
    return Salvage(source)
