"""zqwin32: read and write zq archives through libzqwin32's handle API.

    import zqwin32
    with zqwin32.open("data.zq") as archive:
        for entry in archive:
            print(entry.name, entry.original_size)
        text = archive.read("README.TXT", crlf=True)  # names found as zq finds them
        print(len(archive), "hello.txt" in archive, archive.testzip())
        archive.extractall("out/", members=["*.txt"])
    with zqwin32.create("new.zq") as writer:
        writer.writestr("hello.txt", b"Hello\\n")
        writer.write("data/notes.txt")
    with zqwin32.open("new.zq", "a") as writer:  # the old entries copied as stored
        writer.writestr("later.txt", b"added\\n")

The shared library is the one ZQWIN32_LIBRARY names when it is set, else a
copy beside this package, else the system's (libzqwin32.so.1; zqwin32.dll on
Windows, which is untested).
"""

from ._extract import ExtractError, unsafe_name_reason
from ._native import (
    ERR_BAD_CODE,
    ERR_BAD_METHOD,
    ERR_BAD_VERSION,
    ERR_COPY_NAME,
    ERR_COPY_RECORDS,
    ERR_COPY_UNCHECKED,
    ERR_CRC,
    ERR_EXPANDED,
    ERR_NAME_CONTROL,
    ERR_NAME_DIRECTORY,
    ERR_NAME_SEPARATOR,
    ERR_NAME_TAKEN,
    ERR_NO_ARCHIVE,
    ERR_NO_MORE,
    ERR_NOT_FOUND,
    ERR_SIZE,
    ERR_STOPPED,
    ERR_TAG8,
    ERR_TAG_REFUSED,
    ERR_TRUNCATED,
    Error,
    printable,
    strerror,
)
from ._reader import Archive, open
from ._records import ArchiveHeader, Entry
from ._writer import Writer, append, create

__version__ = "1.0.0"


def library_version() -> str:
    """The version string of the loaded library."""
    from ._native import lib

    return lib().zq_version().decode()


__all__ = [
    "Archive", "ArchiveHeader", "Entry", "Error", "ExtractError", "Writer", "append", "create", "open",
    "library_version", "printable", "strerror", "unsafe_name_reason",
    "ERR_BAD_CODE", "ERR_BAD_METHOD", "ERR_BAD_VERSION", "ERR_COPY_NAME", "ERR_COPY_RECORDS",
    "ERR_COPY_UNCHECKED", "ERR_CRC", "ERR_EXPANDED", "ERR_NAME_CONTROL",
    "ERR_NAME_DIRECTORY", "ERR_NAME_SEPARATOR", "ERR_NAME_TAKEN", "ERR_NO_ARCHIVE",
    "ERR_NO_MORE", "ERR_NOT_FOUND", "ERR_SIZE", "ERR_STOPPED", "ERR_TAG8", "ERR_TAG_REFUSED",
    "ERR_TRUNCATED",
]
