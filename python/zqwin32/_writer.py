"""Writing: an archive built entry by entry, put in place when finished."""

import ctypes
import errno
import io
import os

from . import _native as n
from ._fileobj import FileCallbacks
from ._reader import Entry


class _SourceIo(FileCallbacks):
    """zq_source over a binary file object, from where it stands: rewinding
    goes back there, since the library reads the entry again from its
    start after an expansion."""

    def __init__(self, fileobj):
        super().__init__(fileobj)
        try:
            self.start = fileobj.tell()
        except (AttributeError, OSError):
            self.start = None  # a pipe, say: fine unless the entry expands
        self.struct = n.Source_()
        self.struct.read = n.READ_FN(self._read)
        self.struct.rewind = n.REWIND_FN(self._rewind)

    def _rewind(self, _context):
        try:
            if self.start is None:
                raise OSError(errno.ESPIPE, "the file object cannot go back to its start")
            self.file.seek(self.start)
            return 0
        except BaseException as e:
            return self._fail(e)


class _TargetIo(FileCallbacks):
    """zq_io for an archive written into a binary file object: write and
    seek, and at commit the file is cut after the archive."""

    def __init__(self, fileobj):
        super().__init__(fileobj)
        self.start = fileobj.tell()
        self.struct = n.Io_()
        self.struct.write = n.WRITE_FN(self._write)
        self.struct.seek = n.SEEK_FN(self._seek)
        self.struct.commit = n.COMMIT_FN(self._commit)

    def _write(self, _context, buffer, size):
        try:
            data = memoryview((ctypes.c_char * size).from_address(buffer)).cast("B")
            while data:
                done = self.file.write(data)
                if done is None:
                    raise BlockingIOError(errno.EAGAIN, "the file object took no bytes")
                data = data[done:]
            return size
        except BaseException as e:
            return self._fail(e)

    def _commit(self, _context, size):
        try:
            self.file.truncate(self.start + size)
            self.file.seek(self.start + size)
            self.file.flush()
            return 0
        except BaseException as e:
            return self._fail(e)


def _seekable_descriptor_at_start(fileobj):
    """The descriptor to hand to zq_writer_add_fd, which reads from offset
    0: only when the file object stands there too, so that both ways give
    the same entry; never where the library's C runtime is not Python's."""
    if not n.SHARES_DESCRIPTORS:
        return None
    try:
        fd = fileobj.fileno()
        if fileobj.tell() != 0:
            return None
        os.lseek(fd, 0, os.SEEK_CUR)
        return fd
    except (AttributeError, OSError, ValueError, io.UnsupportedOperation):
        return None


class Writer:
    """An archive being written. Entries are added whole; the archive takes
    its name (or is cut to size in a file object) only at close(); a writer
    left by an exception in a with block gives the archive up and leaves the
    old file as it was."""

    def __init__(self, target):
        lib = n.lib()
        self._lib = lib
        self._instance = n.Instance(lib.zq_writer_sizeof(), lib.zq_writer_init)
        self._writer = self._instance.handle
        self._target_io = None
        self._open = False
        self.entries = []
        if isinstance(target, (str, os.PathLike)):
            path = os.fsencode(target)
            self.name = os.fsdecode(path)
            n.check(lib.zq_writer_open_path(self._writer, path), filename=self.name)
        elif hasattr(target, "write") and hasattr(target, "seek"):
            self.name = getattr(target, "name", None)
            self._target_io = _TargetIo(target)
            self._call(lib.zq_writer_open_io(self._writer, ctypes.byref(self._target_io.struct)), self.name,
                       self._target_io)
        else:
            raise TypeError(f"create() takes a path or a binary file object, not {type(target).__name__}")
        self._open = True

    def _call(self, result, filename, source_io=None):
        """Raises for a failed call, with a callback's exception as the
        cause."""
        causes = []
        for x in (source_io, self._target_io):
            if x is not None and x.error is not None:
                causes.append(x.error)
                x.error = None
        if result >= 0:
            return result
        err = n.Error(-result, filename=filename)
        if causes:
            if not isinstance(causes[0], Exception):
                raise causes[0]
            raise err from causes[0]
        raise err

    def add(self, name, source=None):
        """Adds one entry called name (1 to 32 bytes) and gives its Entry.
        source is bytes-like (the entry's bytes), a path (str or PathLike:
        the file's bytes; name None takes the path's final component) or a
        binary file object (its bytes from where it stands to its end). On a
        failure the entry is left out and the writer can go on."""
        if not self._open:
            raise ValueError("the archive is closed")
        if source is None:
            name, source = None, name
        raw = None if name is None else n.encode_name(name)
        lib, w = self._lib, self._writer
        label = n.decode_name(raw) if raw is not None else None
        if isinstance(source, (bytes, bytearray, memoryview)):
            if raw is None:
                raise TypeError("an entry from bytes needs a name")
            if isinstance(source, bytes):
                buf, size = source, len(source)  # its own buffer, no copy
            else:
                view = memoryview(source).cast("B")
                buf = bytes(view) if view.readonly else (ctypes.c_char * len(view)).from_buffer(view)
                size = len(view)
            self._call(lib.zq_writer_add_memory(w, raw, buf, size), label)
        elif isinstance(source, (str, os.PathLike)):
            path = os.fsencode(source)
            self._call(lib.zq_writer_add_path(w, raw, path), label or os.fsdecode(path))
        elif hasattr(source, "read"):
            if raw is None:
                raw = n.encode_name(os.path.basename(os.fsdecode(getattr(source, "name", ""))))
                label = n.decode_name(raw)
            fd = _seekable_descriptor_at_start(source)
            if fd is not None:
                self._call(lib.zq_writer_add_fd(w, raw, fd), label)
                # The descriptor was read to its end: the file object's
                # position (and any read-ahead buffer) says so too.
                source.seek(0, os.SEEK_END)
            else:
                src = _SourceIo(source)
                self._call(lib.zq_writer_add_source(w, raw, ctypes.byref(src.struct)), label, src)
        else:
            raise TypeError(f"add() takes bytes, a path or a binary file object, not {type(source).__name__}")
        e = n.Entry_()
        n.check(lib.zq_writer_last_entry(w, ctypes.byref(e)))
        entry = Entry(e, None)
        self.entries.append(entry)
        return entry

    def close(self):
        """Completes the archive and puts it in place."""
        if not self._open:
            return
        self._open = False
        self._call(self._lib.zq_writer_finish(self._writer), self.name)

    def abort(self):
        """Gives the archive up; the target keeps its old content."""
        if not self._open:
            return
        self._open = False
        self._lib.zq_writer_abort(self._writer)

    @property
    def closed(self):
        return not self._open

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is None:
            self.close()
        else:
            self.abort()

    def __del__(self):
        # Never finished: never put in place.
        if getattr(self, "_open", False):
            self.abort()


def create(target):
    """A Writer for a new archive at target (a path, or a binary file object
    opened for reading and writing, written from where it stands)."""
    return Writer(target)
