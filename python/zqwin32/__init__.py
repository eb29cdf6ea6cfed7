"""zqwin32: read and write zq archives through libzqwin32's handle API.

    import zqwin32
    with zqwin32.open("data.zq") as archive:
        for entry in archive:
            print(entry.name, entry.original_size)
        text = archive.read("readme.txt", crlf=True)
        archive.extract("out/")
    with zqwin32.create("new.zq") as writer:
        writer.add("hello.txt", b"Hello\\n")

The shared library is the one ZQWIN32_LIBRARY names when it is set, else a
copy beside this package, else the system's (libzqwin32.so.1; zqwin32.dll on
Windows, which is untested).
"""

from ._extract import ExtractError, unsafe_name_reason
from ._native import (
    ERR_BAD_CODE,
    ERR_BAD_METHOD,
    ERR_BAD_VERSION,
    ERR_CRC,
    ERR_EXPANDED,
    ERR_NO_ARCHIVE,
    ERR_NO_MORE,
    ERR_NOT_FOUND,
    ERR_SIZE,
    ERR_STOPPED,
    ERR_TAG8,
    ERR_TAG_REFUSED,
    ERR_TRUNCATED,
    Error,
    strerror,
)
from ._reader import Archive, ArchiveHeader, Entry, open
from ._writer import Writer, create

__version__ = "1.0.0"


def library_version():
    """The version string of the loaded library."""
    from ._native import lib

    return lib().zq_version().decode()


__all__ = [
    "Archive", "ArchiveHeader", "Entry", "Error", "ExtractError", "Writer", "create", "open",
    "library_version", "strerror", "unsafe_name_reason",
    "ERR_BAD_CODE", "ERR_BAD_METHOD", "ERR_BAD_VERSION", "ERR_CRC", "ERR_EXPANDED", "ERR_NO_ARCHIVE",
    "ERR_NO_MORE", "ERR_NOT_FOUND", "ERR_SIZE", "ERR_STOPPED", "ERR_TAG8", "ERR_TAG_REFUSED",
    "ERR_TRUNCATED",
]
