"""Writing: an archive built entry by entry, put in place when finished."""

import ctypes
import errno
import io
import os
import tempfile
import threading
from typing import Any, BinaryIO, List, Optional, Set, Union

from . import _native as n
from ._fileobj import FileCallbacks
from ._records import Entry

# A source that cannot go back to its start is copied first, into memory up
# to this many bytes and into an unnamed temporary file past them, so that
# the library can read the entry again when it falls back to storing it.
SPOOL_MEMORY_LIMIT = 8 << 20


def _rewindable(fileobj: Any) -> bool:
    """Whether the file object can seek back to where it stands now."""
    try:
        if not fileobj.seekable():
            return False
        fileobj.tell()
        return True
    except (AttributeError, OSError, ValueError, io.UnsupportedOperation):
        return False


def _spool(fileobj: Any) -> "tempfile.SpooledTemporaryFile[bytes]":
    """The rest of fileobj's bytes in a file that can rewind, at its start."""
    spool: "tempfile.SpooledTemporaryFile[bytes]" = tempfile.SpooledTemporaryFile(max_size=SPOOL_MEMORY_LIMIT)
    try:
        while True:
            block = fileobj.read(1 << 16)
            if block is None:
                raise BlockingIOError(errno.EAGAIN, "the file object has no data ready")
            if not block:
                break
            spool.write(block)
        spool.seek(0)
    except BaseException:
        spool.close()
        raise
    return spool


class _SourceIo(FileCallbacks):
    """zq_source over a binary file object, from where it stands: rewinding
    goes back there, since the library reads the entry again from its
    start after an expansion."""

    def __init__(self, fileobj):
        super().__init__(fileobj)
        self.start = fileobj.tell()
        self.struct = n.Source_()
        self.struct.read = n.READ_FN(self._read)
        self.struct.rewind = n.REWIND_FN(self._rewind)

    def _rewind(self, _context: Any) -> int:
        try:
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


Source = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]", BinaryIO]


class Writer:
    """An archive being written. Entries are added whole; the archive takes
    its name (or is cut to size in a file object) only at close(); a writer
    left by an exception in a with block gives the archive up and leaves the
    old file as it was. One Writer may be shared by threads: every library
    call holds the writer's lock, close() and abort() included."""

    name: Optional[str]
    entries: List[Entry]

    def __init__(self, target: Union[str, "os.PathLike[str]", BinaryIO], any_name: bool = False) -> None:
        lib = n.lib()
        self._lib = lib
        self._lock = threading.RLock()
        self._open = False
        self._busy = False  # in the library, whose callbacks may run Python code
        self._instance = n.Instance(lib.zq_writer_sizeof(), lib.zq_writer_init)
        self._writer = self._instance.handle
        self._target_io: Optional[_TargetIo] = None
        self.entries = []
        self._any_name = any_name
        self._taken: Set[bytes] = set()  # the folded names of the entries so far
        if any_name:
            n.check(lib.zq_writer_set_flags(self._writer, n.WRITER_ANY_NAME))
        with self._lock:
            if isinstance(target, (str, os.PathLike)):
                path = n.c_string(os.fsencode(target))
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

    def _call(self, result: int, filename: Optional[str], source_io: Optional[FileCallbacks] = None) -> int:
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

    def _check_open(self) -> None:
        if self._busy:
            # Only the thread in the library holds the lock: its own
            # callback called back in, which the writer cannot take.
            raise RuntimeError("the writer is used from within its own callback")
        if not self._open:
            raise ValueError("the archive is closed")

    def add(self, name: Union[str, bytes, None, Source], source: Optional[Source] = None) -> Entry:
        """Adds one entry called name (1 to 32 bytes) and gives its Entry.
        source is bytes-like (the entry's bytes), a path (str or PathLike:
        the file's bytes; name None takes the name the path gives: its final component, by
        the library's rule) or a
        binary file object (its bytes from where it stands to its end; one
        that cannot seek back, a pipe say, is copied first, in memory up to
        SPOOL_MEMORY_LIMIT and in an unnamed temporary file past it). On a
        failure the entry is left out and the writer can go on; a name or
        path that holds a NUL byte is a ValueError."""
        if source is None:
            name, source = None, name  # type: ignore[assignment]
        raw = None if name is None else n.c_string(n.encode_name(name))  # type: ignore[arg-type]
        judged = raw  # the name the entry is to have, when known here
        label = n.decode_name(raw) if raw is not None else None
        lib, w = self._lib, self._writer
        spool = None
        source_io = None
        fd = None
        if isinstance(source, (bytes, bytearray, memoryview)):
            if raw is None:
                raise TypeError("an entry from bytes needs a name")
            if isinstance(source, bytes):
                buf, size = source, len(source)  # its own buffer, no copy
            else:
                view = memoryview(source).cast("B")
                buf = bytes(view) if view.readonly else (ctypes.c_char * len(view)).from_buffer(view)
                size = len(view)
            call = lambda: lib.zq_writer_add_memory(w, raw, buf, size)  # noqa: E731
        elif isinstance(source, (str, os.PathLike)):
            path = n.c_string(os.fsencode(source))
            label = label or os.fsdecode(path)
            judged = raw if raw is not None else n.entry_name_of(path)
            call = lambda: lib.zq_writer_add_path(w, raw, path)  # noqa: E731
        elif hasattr(source, "read"):
            if raw is None:
                named = getattr(source, "name", b"")  # an int for a descriptor's file object
                raw = judged = n.entry_name_of(named if isinstance(named, (str, bytes, os.PathLike)) else b"")
                label = n.decode_name(raw)
            self._check_open()
            fd = _seekable_descriptor_at_start(source)
            if fd is not None:
                call = lambda: lib.zq_writer_add_fd(w, raw, fd)  # noqa: E731
            else:
                if not _rewindable(source):
                    try:
                        spool = source = _spool(source)
                    except Exception as e:
                        raise n.Error(-n.io_errno(e), filename=label) from e
                source_io = _SourceIo(source)
                call = lambda: lib.zq_writer_add_source(w, raw, ctypes.byref(source_io.struct))  # noqa: E731
        else:
            raise TypeError(f"add() takes bytes, a path or a binary file object, not {type(source).__name__}")
        try:
            # The entry is added and its record taken under one hold of the
            # lock, so that it is this entry's record.
            with self._lock:
                self._check_open()
                self._refuse_taken(judged, label)
                self._busy = True  # a file object's read runs Python code
                try:
                    result = call()
                finally:
                    self._busy = False
                self._call(result, label, source_io)
                e = n.Entry_()
                n.check(lib.zq_writer_last_entry(w, ctypes.byref(e)))
                entry = Entry(e, None)
                self._keep(entry)
        finally:
            if spool is not None:
                spool.close()
        if fd is not None:
            # The descriptor was read to its end: the file object's
            # position (and any read-ahead buffer) says so too.
            source.seek(0, os.SEEK_END)
        return entry

    def writestr(self, name: Union[str, bytes], data: Union[str, bytes, bytearray, memoryview]) -> Entry:
        """Adds an entry of data (a str is encoded as UTF-8) called name."""
        if isinstance(data, str):
            data = data.encode("utf-8")
        return self.add(name, data)

    def write(self, path: Union[str, "os.PathLike[str]"], arcname: Union[str, bytes, None] = None) -> Entry:
        """Adds the file at path, called arcname (by default the path's
        final component)."""
        return self.add(arcname, path)

    def _set_any_name(self, any_name: bool) -> None:
        """Whether the entries added from now on take any name."""
        with self._lock:
            self._check_open()
            n.check(self._lib.zq_writer_set_flags(self._writer, n.WRITER_ANY_NAME if any_name else 0))
            self._any_name = any_name

    def _refuse_taken(self, raw: Optional[bytes], label: Optional[str]) -> None:
        """Raises ERR_NAME_TAKEN for a name an earlier entry has, ignoring
        case. The library keeps the names of a bounded number of entries
        for that check; the writer keeps them all, so the refusal holds
        however many entries came before. Names the library refuses for
        another reason are left to it, whose refusal comes first."""
        if self._any_name or raw is None or raw.lower() not in self._taken:
            return
        if len(raw) > 32 or b"\0" in raw or self._lib.zq_entry_name_check(raw) != 0:
            return
        raise n.Error(n.ERR_NAME_TAKEN, filename=label)

    def _keep(self, entry: Entry) -> None:
        self.entries.append(entry)
        self._taken.add(entry.name_bytes.lower())

    def _copy(self, archive: Any, entry: Entry, verify: bool) -> Entry:
        """Adds an entry of archive (an open Archive) as it is stored, its
        bytes taken over unchanged, and gives the new record. Unless verify,
        the entry is not decoded on the way, except one of an archive whose
        header says its entries go unchecked (no_verify)."""
        header = archive._headers.get(entry.archive_index)
        checked = verify or header is None or header.no_verify
        record = n.Entry_.from_buffer_copy(entry._raw)
        lib, w = self._lib, self._writer
        with self._lock, archive._lock:
            self._check_open()
            archive._check_open()
            archive._stream = None  # the copy closes an entry open for streaming
            self._busy = archive._busy = True  # a file object's callbacks run Python code
            try:
                result = lib.zq_writer_copy_entry(w, archive._reader, ctypes.byref(record),
                                                  0 if checked else n.COPY_NO_VERIFY)
            finally:
                self._busy = archive._busy = False
            self._call(result, entry.name)
            e = n.Entry_()
            n.check(lib.zq_writer_last_entry(w, ctypes.byref(e)))
            copied = Entry(e, None)
            self._keep(copied)
        return copied

    def close(self) -> None:
        """Completes the archive and puts it in place."""
        with self._lock:
            if not self._open:
                return
            self._check_open()
            self._open = False
            self._call(self._lib.zq_writer_finish(self._writer), self.name)

    def abort(self) -> None:
        """Gives the archive up; the target keeps its old content."""
        with self._lock:
            if not self._open:
                return
            self._check_open()
            self._open = False
            self._lib.zq_writer_abort(self._writer)

    @property
    def closed(self) -> bool:
        """Whether the writer has been closed or aborted."""
        return not self._open

    def __enter__(self) -> "Writer":
        return self

    def __exit__(self, exc_type: Any, exc: Any, tb: Any) -> None:
        if exc_type is None:
            self.close()
        else:
            self.abort()

    def __del__(self) -> None:
        # Never finished: never put in place.
        if getattr(self, "_open", False):
            self.abort()

    def __repr__(self) -> str:
        state = "open" if self._open else "closed"
        shown = n.printable(self.name) if isinstance(self.name, (str, bytes)) else None
        return f"<zqwin32.Writer {shown!r} {state}, {len(self.entries)} entries>"


def create(target: Union[str, "os.PathLike[str]", BinaryIO], any_name: bool = False) -> Writer:
    """A Writer for a new archive at target (a path, or a binary file object
    opened for reading and writing, written from where it stands). Entry
    names are refused, as zq's extract refuses them (unsafe_name_reason),
    when they equal an earlier entry's ignoring case (ERR_NAME_TAKEN), and
    past 32 bytes; any_name=True takes every name of 1 to 32 bytes exactly,
    for archives that must hold such names."""
    return Writer(target, any_name)


def append(path: Union[str, "os.PathLike[str]"], any_name: bool = False, verify: bool = False) -> Writer:
    """A Writer that adds entries after those of the archive at path
    (zipfile's mode "a"). The new archive is built beside the old one,
    starting with a copy of every entry of the file as it is stored: the
    bytes of each come out identical, nothing is decoded into the archive
    or compressed again. close() puts it under the name in one step; until
    then, and whenever anything fails (an entry that cannot be copied, an
    exception in a with block, abort()), the old file keeps every byte.

    A file of several archives becomes one archive. Its entries keep their
    names whatever they are; a new entry is refused, as create()'s are, when
    an old or new entry has its name ignoring case (ERR_NAME_TAKEN) or when
    extract would refuse it, unless any_name. The old entries are copied
    unchecked, so a damaged one stays as it was (testzip() finds it in the
    new archive as in the old); verify=True decodes each on the way and
    raises at the first that fails its CRC or size. Entries of an archive
    that says its entries go unchecked are always checked. A missing file
    gives a new archive, as create() does; a file that holds no archive is
    refused (ERR_NO_ARCHIVE) and left as it is."""
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"appending takes the path of an archive, not {type(path).__name__}")
    from ._reader import Archive

    try:
        old = Archive(path)
    except FileNotFoundError:
        return Writer(path, any_name)
    with old:
        # The old entries are carried under their names, then the host's
        # choice holds for the entries it adds.
        writer = Writer(path, any_name=True)
        try:
            for entry in old:
                writer._copy(old, entry, verify)
            writer._set_any_name(any_name)
        except BaseException:
            writer.abort()
            raise
    return writer
