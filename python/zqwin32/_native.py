"""The shared library: finding it, its types and prototypes, its errors.

The library is loaded on first use, not at import, so that the package can be
imported (for its version, say) on a machine where the library is missing, and
the failure names every place that was looked at.
"""

import ctypes
import errno as _errno
import os
import sys
import threading
from typing import Any, Dict, List, Optional, Union

ENV_VARIABLE = "ZQWIN32_LIBRARY"

# zq.h: instances live in caller memory aligned to this many bytes.
INSTANCE_ALIGN = 16

SEEK_SET = 0
SEEK_CUR = 1

# zqwin32.h: the output conversions of zq_reader_read.
OPT_EBCDIC_TO_ASCII = 1
OPT_LF_TO_CRLF = 2
OPT_FIXED_LINES = 4

# zqwin32.h's ZQ_ERROR_LIST: the library's own codes. The sentences come
# from zq_strerror, so that they always match the library in use.
ERR_BAD_METHOD = 300
ERR_BAD_VERSION = 301
ERR_EXPANDED = 302
ERR_CRC = 303
ERR_SIZE = 304
ERR_BAD_CODE = 305
ERR_NOT_FOUND = 306
ERR_NO_MORE = 307
ERR_TAG_REFUSED = 312
ERR_TAG8 = 315
ERR_TRUNCATED = 316
ERR_NO_ARCHIVE = 317
ERR_STOPPED = 318
ERR_COPY_RECORDS = 320
ERR_COPY_NAME = 321
ERR_COPY_UNCHECKED = 322
ERR_NAME_DIRECTORY = 324
ERR_NAME_SEPARATOR = 325
ERR_NAME_CONTROL = 326
ERR_NAME_TAKEN = 327
ERR_SALVAGE_LIMIT = 330
WRITER_ANY_NAME = 1
COPY_NO_VERIFY = 1


class Entry_(ctypes.Structure):
    """zq_entry of zq.h."""

    _fields_ = [
        ("name", ctypes.c_char * 33),
        ("method", ctypes.c_uint8),
        ("line_length", ctypes.c_uint16),
        ("crc", ctypes.c_uint16),
        ("extra_length", ctypes.c_uint16),
        ("original_size", ctypes.c_uint32),
        ("stored_size", ctypes.c_uint32),
        ("archive_index", ctypes.c_uint32),
        ("archive_offset", ctypes.c_uint64),
        ("header_offset", ctypes.c_uint64),
    ]


class Archive_(ctypes.Structure):
    """zq_archive of zq.h."""

    _fields_ = [
        ("offset", ctypes.c_uint64),
        ("index", ctypes.c_uint32),
        ("entry_count", ctypes.c_uint16),
        ("format_version", ctypes.c_uint8),
        ("writer_level", ctypes.c_uint8),
        ("variant", ctypes.c_uint8),
        ("ebcdic_names", ctypes.c_uint8),
        ("byte_order", ctypes.c_uint8),
        ("no_verify", ctypes.c_uint8),
    ]


class SalvageItem_(ctypes.Structure):
    """zq_salvage_item of zq.h."""

    _fields_ = [
        ("kind", ctypes.c_int),
        ("found_by", ctypes.c_int),
        ("status", ctypes.c_int),
        ("flags", ctypes.c_uint),
        ("offset", ctypes.c_uint64),
        ("size", ctypes.c_uint64),
        ("decoded", ctypes.c_uint64),
        ("archive", Archive_),
    ]


READ_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
SEEK_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int)
COMMIT_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64)
CLOSE_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
REWIND_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)
SINK_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)


class Io_(ctypes.Structure):
    """zq_io of zq.h."""

    _fields_ = [
        ("context", ctypes.c_void_p),
        ("read", READ_FN),
        ("write", WRITE_FN),
        ("seek", SEEK_FN),
        ("commit", COMMIT_FN),
        ("close", CLOSE_FN),
    ]


class Source_(ctypes.Structure):
    """zq_source of zq.h."""

    _fields_ = [("context", ctypes.c_void_p), ("read", READ_FN), ("rewind", REWIND_FN)]


_P = ctypes.c_void_p
_S = ctypes.c_char_p
_I = ctypes.c_int
_PROTOTYPES = {
    "zq_strerror": (_S, [_I]),
    "zq_version": (_S, []),
    "zq_version_number": (ctypes.c_uint, []),
    "zq_reader_sizeof": (ctypes.c_size_t, []),
    "zq_reader_init": (_P, [_P, ctypes.c_size_t]),
    "zq_reader_open_path": (_I, [_P, _S]),
    "zq_reader_open_fd": (_I, [_P, _I]),
    "zq_reader_open_memory": (_I, [_P, _P, ctypes.c_size_t]),
    "zq_reader_open_io": (_I, [_P, ctypes.POINTER(Io_)]),
    "zq_reader_close": (_I, [_P]),
    "zq_reader_next": (_I, [_P, ctypes.POINTER(Entry_)]),
    "zq_reader_archive": (_I, [_P, ctypes.POINTER(Archive_)]),
    "zq_reader_read": (_I, [_P, ctypes.POINTER(Entry_), _I, SINK_FN, _P]),
    "zq_reader_open_entry": (_I, [_P, ctypes.POINTER(Entry_), _I]),
    "zq_reader_read_some": (ctypes.c_ssize_t, [_P, _P, ctypes.c_size_t]),
    "zq_reader_error": (_I, [_P]),
    "zq_reader_salvage_mode": (_I, [_P, _I]),
    "zq_reader_salvage_next": (_I, [_P, ctypes.POINTER(Entry_), ctypes.POINTER(SalvageItem_)]),
    "zq_writer_sizeof": (ctypes.c_size_t, []),
    "zq_writer_init": (_P, [_P, ctypes.c_size_t]),
    "zq_writer_open_path": (_I, [_P, _S]),
    "zq_writer_open_io": (_I, [_P, ctypes.POINTER(Io_)]),
    "zq_writer_add_memory": (_I, [_P, _S, _P, ctypes.c_size_t]),
    "zq_writer_add_path": (_I, [_P, _S, _S]),
    "zq_writer_add_fd": (_I, [_P, _S, _I]),
    "zq_writer_add_source": (_I, [_P, _S, ctypes.POINTER(Source_)]),
    "zq_writer_last_entry": (_I, [_P, ctypes.POINTER(Entry_)]),
    "zq_writer_finish": (_I, [_P]),
    "zq_writer_set_flags": (_I, [_P, ctypes.c_uint]),
    "zq_writer_copy_entry": (_I, [_P, _P, ctypes.POINTER(Entry_), _I]),
    "zq_entry_name_of": (_I, [_S, _P, ctypes.c_size_t]),
    "zq_entry_name_check": (_I, [_S]),
    "zq_writer_abort": (None, [_P]),
}


# The file names of the library on each platform, the preferred first.
# Windows: the 32-bit and the 64-bit DLL have the one name, which carries no
# version; a DLL of the other architecture than the interpreter's fails to
# load (WinError 193) and the next place is tried. The handle API is cdecl
# in both, which is what ctypes.CDLL calls.
_LIBRARY_FILES = {
    "darwin": ["libzqwin32.1.dylib", "libzqwin32.dylib"],
    "win32": ["zqwin32.dll"],
}
_ELF_LIBRARY_FILES = ["libzqwin32.so.1", "libzqwin32.so"]


# A descriptor is an index into one C runtime's own table. On Windows the
# DLL's runtime (msvcrt.dll) is not the interpreter's, so a descriptor of
# Python's means nothing to the DLL: file objects go through the callbacks
# of zq_io and zq_source there instead of zq_reader_open_fd and
# zq_writer_add_fd.
SHARES_DESCRIPTORS = sys.platform != "win32"


def library_files(platform: str) -> List[str]:
    """The library's file names on a platform (a sys.platform value)."""
    return _LIBRARY_FILES.get(platform, _ELF_LIBRARY_FILES)


def _candidates(platform=None, here=None, environ=None):
    """Where the library is looked for, in order, and whether the list is
    the one place the environment names: a copy beside this package, then
    the names alone, which the dynamic loader looks up in its own search
    path (on Windows the interpreter's folder, the system folders and those
    of os.add_dll_directory), then ctypes.util.find_library (which looks on
    PATH on Windows, and may run ldconfig or a compiler elsewhere)."""
    platform = sys.platform if platform is None else platform
    here = os.path.dirname(os.path.abspath(__file__)) if here is None else here
    environ = os.environ if environ is None else environ
    named = environ.get(ENV_VARIABLE)
    if named:
        # Set on purpose: nothing else is tried, so a wrong value is not
        # hidden behind another copy of the library.
        return [named], True
    files = library_files(platform)
    found = [os.path.join(here, f) for f in files if os.path.exists(os.path.join(here, f))]
    found.extend(files)
    found.append(_find_library)
    return found, False


def _find_library():
    import ctypes.util

    return ctypes.util.find_library("zqwin32")


_lock = threading.Lock()
_lib = None


def lib() -> ctypes.CDLL:
    """The loaded library, with prototypes set."""
    global _lib
    if _lib is not None:
        return _lib
    with _lock:
        if _lib is None:
            _lib = _load()
    return _lib


def _load():
    names, from_env = _candidates()
    reasons = []
    for name in names:
        if callable(name):
            name = name()
            if not name:
                reasons.append("not found by ctypes.util.find_library")
                continue
        try:
            handle = ctypes.CDLL(name)
        except OSError as e:
            reasons.append(f"{name}: {e}")
            continue
        try:
            for symbol, (restype, argtypes) in _PROTOTYPES.items():
                fn = getattr(handle, symbol)
                fn.restype = restype
                fn.argtypes = argtypes
        except AttributeError as e:
            # An older build with the sixteen exports only.
            reasons.append(f"{name}: not a library with the handle API ({e})")
            continue
        return handle
    where = f"{ENV_VARIABLE}={names[0]}" if from_env else f"set {ENV_VARIABLE} to its path"
    raise OSError(_errno.ENOENT, "libzqwin32 could not be loaded (" + where + "): " + "; ".join(reasons))


def strerror(code: int) -> str:
    """The library's sentence for a code (positive or negative)."""
    return lib().zq_strerror(int(code)).decode("utf-8", "replace")


def printable(name: Union[str, bytes, None]) -> str:
    """A name as messages show it: printable ASCII and whole UTF-8
    characters from U+00A0 on stay, every other byte (control characters,
    DEL, C1 controls, stray or overlong UTF-8) becomes \\xHH, so a hostile
    name cannot send escape sequences to a terminal."""
    if name is None:
        return ""
    raw = encode_name(name) if isinstance(name, str) else bytes(name)
    out = []
    i = 0
    while i < len(raw):
        c = raw[i]
        if 0x20 <= c < 0x7F:
            out.append(chr(c))
            i += 1
            continue
        length = 2 if 0xC2 <= c <= 0xDF else 3 if 0xE0 <= c <= 0xEF else 4 if 0xF0 <= c <= 0xF4 else 0
        if length:
            try:
                ch = raw[i:i + length].decode("utf-8")  # strict: no overlongs or surrogates
            except UnicodeDecodeError:
                ch = ""
            if len(ch) == 1 and ord(ch) >= 0xA0:
                out.append(ch)
                i += length
                continue
        out.append(f"\\x{c:02X}")
        i += 1
    return "".join(out)


# The errno values of the system, which the library passes on from a failed
# file operation; its own codes start at 300, above every errno.
_FIRST_LIBRARY_CODE = 300
_error_classes: Dict[type, type] = {}


def _error_class(code: int) -> type:
    """Error for the library's codes; for an errno value, a subclass of
    both Error and the OSError subclass Python chooses for it (ENOENT:
    FileNotFoundError, EACCES: PermissionError, ...)."""
    if code >= _FIRST_LIBRARY_CODE:
        return Error
    system = type(OSError(code, ""))
    if system is OSError:
        return Error
    cls = _error_classes.get(system)
    if cls is None:
        cls = type(system.__name__, (Error, system), {"__module__": "zqwin32",
                                                      "__qualname__": f"Error.{system.__name__}",
                                                      "__doc__": f"Error that is also a {system.__name__}."})
        setattr(Error, system.__name__, cls)
        _error_classes[system] = cls
    return cls


class Error(OSError):
    """A failure the library reported. .code is its positive code: one of
    the library's own (ERR_ names, from 300 on) or the errno of a failed
    file operation. .errno is that errno, or None for the library's own
    codes. The message is the library's sentence for the code; the
    filename (an archive or entry name) is shown with control characters
    escaped. Error(code) is also the matching OSError subclass for an errno:
    a missing file gives an error that is a FileNotFoundError too."""

    code: int

    def __new__(cls, code: int, message: Optional[str] = None, filename: Any = None) -> "Error":
        # Everything is set here: OSError takes its fields from the
        # arguments of __new__ when a subclass has a __new__ of its own.
        code = abs(int(code))
        if cls is Error:
            cls = _error_class(code)
        if message is None:
            message = strerror(code)
        args = (code, message) if filename is None else (code, message, filename)
        self = super().__new__(cls, *args)  # type: ignore[call-arg]
        self.code = code
        if code >= _FIRST_LIBRARY_CODE:
            self.errno = None  # type: ignore[assignment]
        return self

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        pass

    def __str__(self) -> str:
        where = f"{printable(self.filename)}: " if self.filename not in (None, "", b"") else ""
        return f"{where}{self.strerror} (code {self.code})"

    def __reduce__(self) -> Any:
        return (Error, (self.code, self.strerror, self.filename))


Error.__module__ = "zqwin32"


def check(result: int, filename: Optional[str] = None) -> int:
    """result of a call that gives 0 (or a count) or -(code)."""
    if result < 0:
        raise Error(-result, filename=filename)
    return result


class Instance:
    """Caller-owned storage for a reader or writer, aligned as zq.h asks."""

    def __init__(self, size, init):
        # create_string_buffer guarantees no alignment beyond the platform
        # allocator's, so room for the alignment is added and the address
        # rounded up.
        self._storage = ctypes.create_string_buffer(size + INSTANCE_ALIGN)
        base = ctypes.addressof(self._storage)
        aligned = (base + INSTANCE_ALIGN - 1) & ~(INSTANCE_ALIGN - 1)
        handle = init(aligned, size)
        if not handle:
            raise Error(_errno.EINVAL, "the library refused the instance storage")
        self.handle = handle


def io_errno(exc: BaseException) -> int:
    """The negative code an I/O callback gives the library for exc."""
    code = getattr(exc, "errno", None)
    return -code if isinstance(code, int) and code > 0 else -_errno.EIO


def encode_name(name: Union[str, bytes, bytearray, "os.PathLike[str]"]) -> bytes:
    """An entry name as the bytes the library compares."""
    if isinstance(name, (bytes, bytearray)):
        return bytes(name)
    return os.fsencode(name) if isinstance(name, os.PathLike) else name.encode("utf-8", "surrogateescape")


def c_string(raw: bytes) -> bytes:
    """raw for an argument the library reads as a C string, up to its
    first NUL: a name or path that holds one would name something else."""
    if b"\0" in raw:
        raise ValueError("embedded null byte")
    return raw


def entry_name_of(path: Union[str, bytes, "os.PathLike[str]"]) -> bytes:
    """The entry name that path gives, by the library's rule: its final
    component, after the last "/" or "\\", or else after the last ":"."""
    raw = os.fsencode(path)
    if b"\0" in raw:
        raise ValueError("embedded null byte")
    size = lib().zq_entry_name_of(raw, None, 0)
    out = ctypes.create_string_buffer(size + 1)
    check(lib().zq_entry_name_of(raw, out, size + 1))
    return out.raw[:size]


def decode_name(raw: bytes) -> str:
    """Entry names are bytes; undecodable bytes survive a round trip."""
    return raw.decode("utf-8", "surrogateescape")
