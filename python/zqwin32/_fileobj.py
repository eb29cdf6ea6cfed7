"""What the library's callbacks over a Python file object share: keeping the
first exception a callback met (it is raised again once the library
returns), reading into the library's buffer, and seeking."""

import ctypes
import errno
import os

from . import _native as n


class FileCallbacks:
    def __init__(self, fileobj):
        self.file = fileobj
        self.error = None  # the first exception a callback met
        self._readinto = getattr(fileobj, "readinto", None)

    def _fail(self, exc):
        if self.error is None:
            self.error = exc
        return n.io_errno(exc)

    def _read(self, _context, buffer, size):
        try:
            if self._readinto is not None:
                got = self._readinto((ctypes.c_char * size).from_address(buffer))
                if got is None:  # a non-blocking file with nothing ready
                    raise BlockingIOError(errno.EAGAIN, "the file object has no data ready")
                return got
            data = self.file.read(size)
            if not isinstance(data, (bytes, bytearray)) or len(data) > size:
                raise TypeError("the file object's read() must give at most the bytes asked for")
            ctypes.memmove(buffer, bytes(data), len(data))
            return len(data)
        except BaseException as e:  # never unwind through the library
            return self._fail(e)

    def _seek(self, _context, offset, whence):
        try:
            return self.file.seek(offset, os.SEEK_SET if whence == n.SEEK_SET else os.SEEK_CUR)
        except BaseException as e:
            return self._fail(e)
