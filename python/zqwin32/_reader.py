"""Reading: open an archive file, walk its entries, decode them."""

import ctypes
import errno
import io
import os
import threading
from typing import IO, Any, BinaryIO, Callable, Dict, Iterable, Iterator, List, Optional, Union

from . import _native as n
from ._fileobj import FileCallbacks
from ._records import ArchiveHeader, Entry

# What a name may be given as wherever the package takes one.
Name = Union[str, bytes, Entry]

# What open()'s file object reads from the library at once, at most.
STREAM_BUFFER_SIZE = 1 << 16

# The largest result read() makes up front at the size an entry's header
# declares. The header is the archive's, which may claim 4 GiB over a few
# bytes of data; past this the result grows as the bytes come.
PREALLOCATE_LIMIT = 1 << 26


def _fresh_bytes() -> Callable[[int], Any]:
    """A maker of bytes objects of a size, not yet shared with anything, to
    be filled in place before anyone else sees them: the interpreter's own
    where it has one (CPython), so a read is copied once, from the library's
    block into the result; elsewhere a bytearray."""
    try:
        make = ctypes.pythonapi.PyBytes_FromStringAndSize
    except (AttributeError, ValueError):
        return bytearray
    make.restype = ctypes.py_object
    make.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t]
    return lambda size: make(None, size)


_new_bytes = _fresh_bytes()


def fold(raw: bytes) -> bytes:
    """A-Z lower-cased, the only case folding names know (the C locale's)."""
    return raw.lower()


def conversion_options(ebcdic: bool = False, crlf: bool = False, fixed_lines: bool = False) -> int:
    """The library's option bits for the conversions asked for."""
    return (
        (n.OPT_EBCDIC_TO_ASCII if ebcdic else 0)
        | (n.OPT_LF_TO_CRLF if crlf else 0)
        | (n.OPT_FIXED_LINES if fixed_lines else 0)
    )


class _FileIo(FileCallbacks):
    """zq_io over a Python binary file object's read/readinto and seek."""

    def __init__(self, fileobj):
        super().__init__(fileobj)
        self.struct = n.Io_()
        self.struct.read = n.READ_FN(self._read)
        self.struct.seek = n.SEEK_FN(self._seek)


class _Sink:
    """zq_sink handing each block to a Python callable. An exception in it
    stops decoding (the library then reports ZQ_ERR_STOPPED) and is raised
    again once zq_reader_read has returned."""

    def __init__(self, put: Optional[Callable[[int, int], None]]) -> None:
        self.put = put
        self.error = None
        self.fn = n.SINK_FN(self._call)

    def _call(self, _context, data, count):
        try:
            self.put(data, count)
            return 0
        except BaseException as e:
            self.error = e
            return 1


def _descriptor_of(fileobj):
    """The file object's descriptor when the reader can use it directly: a
    file the system can seek, in a C runtime the library shares."""
    if not n.SHARES_DESCRIPTORS:
        return None
    try:
        fd = fileobj.fileno()
        os.lseek(fd, 0, os.SEEK_CUR)
        return fd
    except (AttributeError, OSError, ValueError, io.UnsupportedOperation):
        return None


class _EntryStream(io.RawIOBase):
    """The raw, unbuffered stream of one entry's bytes that Archive.open()
    wraps: each readinto pulls the next bytes from the library
    (zq_reader_read_some) into the caller's buffer. The archive has one
    reader, and any other use of it (another stream, read, the walk) closes
    the entry there; the stream then opens it again and passes over the
    bytes it had, so streams may be read in any order, the one read last
    at full speed."""

    def __init__(self, archive: "Archive", entry: Entry, options: int) -> None:
        super().__init__()
        self._archive = archive
        self._entry = entry
        self._record = n.Entry_.from_buffer_copy(entry._raw)
        self._options = options
        self._position = 0  # bytes handed out since the entry's start
        self._ended = False  # the entry came to its end, checks passed
        self._error: Optional[BaseException] = None  # the entry's failure, raised again
        with archive._lock:
            self._open_entry()

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def tell(self) -> int:
        self._checkClosed()
        return self._position

    def _open_entry(self) -> None:
        """Opens the entry in the library's reader (the archive's lock held)
        and makes this stream the one it reads."""
        a = self._archive
        a._check_open()
        a._stream = None
        a._busy = True
        try:
            result = a._lib.zq_reader_open_entry(a._reader, ctypes.byref(self._record), self._options)
        finally:
            a._busy = False
        a._raise_io(result, filename=self._entry.name)
        a._stream = self

    def _pull(self, address: int, size: int) -> int:
        """zq_reader_read_some into size bytes at address (the lock held):
        the count, 0 at the end."""
        a = self._archive
        a._busy = True  # a file object's callbacks run Python code
        try:
            got = a._lib.zq_reader_read_some(a._reader, address, size)
        finally:
            a._busy = False
        return a._raise_io(got, filename=self._entry.name)

    def _resume(self) -> None:
        """Makes the library's reader read this entry at its position again
        (the lock held): opened anew, the bytes before it passed over."""
        self._open_entry()
        skip = self._position
        scratch = ctypes.create_string_buffer(min(skip, STREAM_BUFFER_SIZE) or 1)
        address = ctypes.addressof(scratch)
        while skip > 0:
            got = self._pull(address, min(skip, len(scratch)))
            if got == 0:
                raise n.Error(n.ERR_SIZE, filename=self._entry.name)  # it decoded shorter than before
            skip -= got

    def readinto(self, buffer: Any) -> int:
        self._checkClosed()
        view = memoryview(buffer).cast("B")
        size = len(view)
        with self._archive._lock:
            self._archive._check_open()
            if size == 0 or self._ended:
                return 0
            if self._error is not None:
                raise self._error
            target = (ctypes.c_char * size).from_buffer(view)
            try:
                if self._archive._stream is not self:
                    self._resume()
                got = self._pull(ctypes.addressof(target), size)
            except n.Error as e:
                self._error = e
                raise
            if got == 0:
                self._ended = True
            self._position += got
            return got

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        """Moves to offset from the start (SEEK_SET) or from here (SEEK_CUR):
        forward by decoding on, back by decoding again from the start. The
        end of an entry is not known before it is decoded: SEEK_END is not
        offered."""
        self._checkClosed()
        if whence == io.SEEK_CUR:
            offset += self._position
        elif whence != io.SEEK_SET:
            raise io.UnsupportedOperation("an entry's stream seeks from its start or from where it is")
        if offset < 0:
            raise ValueError(f"negative seek position {offset}")
        with self._archive._lock:
            if offset < self._position:
                self._open_entry()
                self._position, self._ended, self._error = 0, False, None
        scratch = bytearray(min(offset - self._position, STREAM_BUFFER_SIZE))
        while self._position < offset:
            if self.readinto(memoryview(scratch)[: offset - self._position]) == 0:
                break
        return self._position

    def close(self) -> None:
        if not self.closed:
            with self._archive._lock:
                if self._archive._stream is self:
                    self._archive._stream = None
        super().close()


class Archive:
    """An open archive file: iterate it for its entries (those of every
    archive in the file, in file order), look them up by name, read, test
    or extract them. Close it, or use it as a context manager.

    Names are found as zq finds them: ignoring case in an archive that
    presents its names lower-cased (every variant but 18), exactly in one
    that keeps their case; the first entry of a name wins. The entries are
    walked once and kept, with an index by name, so lookups do not walk the
    file again. One Archive may be shared by threads: every library call
    holds the archive's lock, close() included."""

    name: Optional[str]

    def __init__(self, source: Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO]) -> None:
        lib = n.lib()
        self._lib = lib
        self._lock = threading.RLock()
        self._closed = True
        self._instance = n.Instance(lib.zq_reader_sizeof(), lib.zq_reader_init)
        self._reader = self._instance.handle
        self._keep: Any = None  # what the library reads from, kept alive
        self._file_io: Optional[_FileIo] = None
        self._identity = None  # (st_dev, st_ino) of a file on disk
        self.name = None
        self._entries: List[Entry] = []
        self._headers: Dict[int, ArchiveHeader] = {}
        self._exact: Dict[bytes, int] = {}  # name -> position of its first entry
        self._folded: Dict[bytes, int] = {}  # lower-cased name -> first such entry of a folding archive
        self._walk_done = False
        self._walk_error: Optional[BaseException] = None
        self._sink = _Sink(None)
        self._busy = False  # in zq_reader_read, whose sink may run Python code
        self._stream: Optional[_EntryStream] = None  # the entry stream the reader has open
        with self._lock:
            self._open(source)
            self._closed = False

    def _open(self, source: Any) -> None:
        lib, r = self._lib, self._reader
        if isinstance(source, (str, os.PathLike)):
            path = n.c_string(os.fsencode(source))
            self.name = os.fsdecode(path)
            n.check(lib.zq_reader_open_path(r, path), filename=self.name)
            self._note_identity(lambda: os.stat(path))
            return
        if isinstance(source, (bytes, bytearray, memoryview)):
            self._open_memory(source)
            return
        if not hasattr(source, "read") or not hasattr(source, "seek"):
            raise TypeError("open() takes a path, a binary file object or a bytes-like object, "
                            f"not {type(source).__name__}")
        self.name = getattr(source, "name", None)
        if not isinstance(self.name, (str, bytes)):
            self.name = None
        fd = _descriptor_of(source)
        if fd is not None:
            self._keep = source
            n.check(lib.zq_reader_open_fd(r, fd), filename=self.name)
            self._note_identity(lambda: os.fstat(fd))
            return
        self._file_io = _FileIo(source)
        self._keep = source
        result = lib.zq_reader_open_io(r, ctypes.byref(self._file_io.struct))
        self._raise_io(result)

    def _open_memory(self, source: Any) -> None:
        if isinstance(source, bytes):
            # The bytes object's own buffer, without a copy: bytes never
            # change, and the reference keeps them alive.
            self._keep = source
            address = ctypes.cast(ctypes.c_char_p(source), ctypes.c_void_p).value
            size = len(source)
        else:
            view = memoryview(source).cast("B")
            if view.readonly:
                self._keep = bytes(view)
                self._open_memory(self._keep)
                return
            # Exporting the buffer keeps a bytearray from being resized (and
            # moved) while the reader looks at it.
            array = (ctypes.c_char * len(view)).from_buffer(view)
            self._keep = (view, array)
            address, size = ctypes.addressof(array), len(view)
        n.check(self._lib.zq_reader_open_memory(self._reader, address, size))

    def _note_identity(self, stat: Callable[[], os.stat_result]) -> None:
        try:
            st = stat()
            self._identity = (st.st_dev, st.st_ino)
        except OSError:
            self._identity = None

    def _raise_io(self, result: int, filename: Optional[str] = None) -> int:
        """Raises for a failed call, with the file object's own exception as
        the cause when a callback met one."""
        if result >= 0:
            return result
        cause = self._file_io.error if self._file_io is not None else None
        if self._file_io is not None:
            self._file_io.error = None
        err = n.Error(-result, filename=filename if filename is not None else self.name)
        if cause is not None:
            if not isinstance(cause, Exception):
                raise cause  # KeyboardInterrupt and the like pass as they are
            raise err from cause
        raise err

    # ------------------------------------------------------------------ walk

    def _check_open(self) -> None:
        if self._busy:
            # Only the thread in the library holds the lock: its own
            # callback called back in, which the reader cannot take.
            raise RuntimeError("the archive is used from within its own callback")
        if self._closed:
            raise ValueError("I/O operation on a closed archive")

    def _walk_one(self) -> bool:
        """The next entry of the file into the cache and the index; False at
        the end. An error ends the walk and is raised again by every later
        walk, so no listing ever comes out short without saying so."""
        with self._lock:
            self._check_open()
            if self._walk_error is not None:
                raise self._walk_error
            if self._walk_done:
                return False
            e = n.Entry_()
            self._stream = None  # the walk closes an entry open for streaming
            self._busy = True  # a file object's callbacks run Python code
            try:
                result = self._lib.zq_reader_next(self._reader, ctypes.byref(e))
            finally:
                self._busy = False
            try:
                more = self._raise_io(result)
            except n.Error as err:
                self._walk_done = True
                self._walk_error = err
                raise
            if not more:
                self._walk_done = True
                return False
            entry = Entry(e, self)
            header = self._headers.get(entry.archive_index)
            if header is None:
                a = n.Archive_()
                if self._lib.zq_reader_archive(self._reader, ctypes.byref(a)) == 0:
                    header = self._headers[entry.archive_index] = ArchiveHeader(a)
            position = len(self._entries)
            self._entries.append(entry)
            raw = entry.name_bytes
            self._exact.setdefault(raw, position)
            if header is None or header.folds_names:
                self._folded.setdefault(fold(raw), position)
            return True

    def _walk_all(self) -> None:
        while self._walk_one():
            pass

    def __iter__(self) -> Iterator[Entry]:
        # Reads never move the walk, so any number of iterations and reads
        # may interleave.
        i = 0
        while True:
            if i < len(self._entries):
                yield self._entries[i]
                i += 1
            elif not self._walk_one():
                return

    @property
    def entries(self) -> List[Entry]:
        """Every entry of the file, in file order."""
        self._walk_all()
        return list(self._entries)

    def infolist(self) -> List[Entry]:
        """Every entry of the file, in file order (the same as entries)."""
        return self.entries

    def namelist(self) -> List[str]:
        """The names of every entry, in file order, as presented."""
        return [e.name for e in self.entries]

    names = namelist

    def __len__(self) -> int:
        self._walk_all()
        return len(self._entries)

    def __contains__(self, name: object) -> bool:
        if not isinstance(name, (str, bytes, bytearray, Entry)):
            return False
        try:
            self.getentry(name)  # type: ignore[arg-type]
        except n.Error as e:
            if e.code == n.ERR_NOT_FOUND:
                return False
            raise
        except ValueError:  # an Entry of another archive
            return False
        return True

    @property
    def headers(self) -> List[ArchiveHeader]:
        """The archive headers that hold entries, in file order."""
        self._walk_all()
        return [self._headers[i] for i in sorted(self._headers)]

    def _find(self, raw: bytes) -> Optional[int]:
        exact = self._exact.get(raw)
        folded = self._folded.get(fold(raw))
        # The first entry that matches either way, as a walk would meet it.
        if exact is None:
            return folded
        return exact if folded is None else min(exact, folded)

    def getentry(self, name: Name) -> Entry:
        """The first entry called name (str or bytes; ignoring case where
        the archive folds names); Error with code ZQ_ERR_NOT_FOUND when none
        is. An Entry of this archive is taken as it is."""
        if isinstance(name, Entry):
            if name._owner is not self:
                raise ValueError(f"entry {n.printable(name.name)!r} belongs to another archive")
            return name
        wanted = n.encode_name(name)
        position = self._find(wanted)
        # Only as much of the file is walked as finding the name needs; the
        # index then holds it for every later lookup.
        # The index is looked at again after the walk ends too: another
        # thread may have walked the entry in meanwhile.
        while position is None:
            more = self._walk_one()
            position = self._find(wanted)
            if not more:
                break
        if position is None:
            raise n.Error(n.ERR_NOT_FOUND, filename=n.decode_name(wanted))
        return self._entries[position]

    getinfo = getentry

    # ------------------------------------------------------------------ read

    def _decode(self, entry: Name, options: int, put: Callable[[int, int], None]) -> Entry:
        """Runs zq_reader_read with put(address, count) as the sink. The
        reader decodes an entry from its record alone, without a walk."""
        found = self.getentry(entry)
        record = n.Entry_.from_buffer_copy(found._raw)
        sink = self._sink
        with self._lock:
            self._check_open()
            # One sink serves every read: the lock keeps it to one at a time.
            sink.put, sink.error = put, None
            self._stream = None
            self._busy = True
            try:
                result = self._lib.zq_reader_read(self._reader, ctypes.byref(record), options, sink.fn, None)
            finally:
                self._busy = False
                sink.put, error, sink.error = None, sink.error, None
            if error is not None:
                raise error
            self._raise_io(result, filename=found.name)
        return found

    def read(self, name: Name, ebcdic: bool = False, crlf: bool = False, fixed_lines: bool = False) -> bytes:
        """The entry's bytes (name: a str, bytes or an Entry), converted as
        asked: ebcdic translates EBCDIC to ASCII, crlf puts a CR before each
        LF, fixed_lines ends a line after every line_length bytes. Raises
        Error when decoding fails or the CRC or size do not match."""
        entry = self.getentry(name)
        options = conversion_options(ebcdic, crlf, fixed_lines)
        # Without conversions the entry declares its size: the buffer is
        # made once and each block of up to 64 KiB copied into place
        # straight from the library's buffer (past the end it grows).
        size = entry.original_size if options == 0 and entry.original_size <= PREALLOCATE_LIMIT else 0
        out = _new_bytes(size) if size > 1 else None
        if out is None:
            base = 0
        elif isinstance(out, bytes):
            base = ctypes.cast(ctypes.c_char_p(out), ctypes.c_void_p).value
        else:
            base = ctypes.addressof((ctypes.c_char * size).from_buffer(out))
        grown = None if out is not None else bytearray()
        filled = 0

        def put(address: int, count: int) -> None:
            nonlocal filled, grown
            if grown is None:
                if filled + count <= size:
                    ctypes.memmove(base + filled, address, count)
                    filled += count
                    return
                grown = bytearray(out[:filled])  # more bytes than the header declares
            grown += ctypes.string_at(address, count)

        self._decode(entry, options, put)
        if grown is not None:
            return bytes(grown)
        return bytes(out) if filled == size else bytes(out[:filled])

    def extract_to(self, name: Name, fileobj: IO[bytes], ebcdic: bool = False, crlf: bool = False,
                   fixed_lines: bool = False) -> int:
        """Decodes the entry into fileobj (anything with write), block by
        block; the number of bytes written. On a failure the blocks decoded
        before it have been written already."""
        written = 0
        write = fileobj.write

        def put(address: int, count: int) -> None:
            nonlocal written
            data = ctypes.string_at(address, count)
            while data:
                done = write(data)
                if done is None:  # a raw file that would block
                    raise BlockingIOError(errno.EAGAIN, "the file object took no bytes")
                written += done
                data = data[done:]

        self._decode(name, conversion_options(ebcdic, crlf, fixed_lines), put)
        return written

    copy = extract_to

    def open(self, name: Name, ebcdic: bool = False, crlf: bool = False, fixed_lines: bool = False) -> BinaryIO:
        """A readable binary file object that streams the entry's bytes,
        converted as read() converts them: read(n), readinto, lines by
        iteration, seek (from the start or from where it is), close. Bytes
        are decoded as they are asked for, nothing is kept beyond its
        buffer; the CRC and size are checked when the end is reached, and a
        read that meets a fault raises Error (after the bytes before it
        were handed out)."""
        entry = self.getentry(name)
        stream = _EntryStream(self, entry, conversion_options(ebcdic, crlf, fixed_lines))
        return io.BufferedReader(stream, STREAM_BUFFER_SIZE)  # type: ignore[return-value]

    def test(self, name: Name) -> None:
        """Decodes the entry and checks its CRC and size; raises Error if
        they fail."""
        self._decode(name, 0, lambda address, count: None)

    def testzip(self) -> Optional[str]:
        """Decodes every entry, checking CRC and size: None when all are
        sound, else the name of the first that fails. An archive whose
        headers cannot be walked raises the walk's Error."""
        for entry in self:
            try:
                self.test(entry)
            except n.Error:
                return entry.name
        return None

    def extract(self, path: Union[str, "os.PathLike[str]"] = ".", names: Optional[Iterable[Name]] = None,
                force: bool = False, ebcdic: bool = False, crlf: bool = False,
                fixed_lines: bool = False) -> List[str]:
        """Extracts the entries into the directory path, by the rules of
        `zq extract`: all of them, or those that names chooses (names,
        shell patterns as zq takes them, or Entry objects); the list of
        paths written. See zqwin32.ExtractError for what happens when
        entries fail or a name or pattern chooses nothing."""
        from ._extract import extract

        return extract(self, path, names, force, conversion_options(ebcdic, crlf, fixed_lines))

    def extractall(self, path: Union[str, "os.PathLike[str]", None] = None,
                   members: Optional[Iterable[Name]] = None, force: bool = False, ebcdic: bool = False,
                   crlf: bool = False, fixed_lines: bool = False) -> List[str]:
        """extract() under the name and order of arguments zipfile uses:
        path (the current directory when None), then members."""
        return self.extract("." if path is None else path, members, force, ebcdic, crlf, fixed_lines)

    # ----------------------------------------------------------------- close

    def close(self) -> None:
        """Closes the archive (a file object passed in stays open). It waits
        for a call another thread has under way; later calls raise
        ValueError."""
        with self._lock:
            if self._closed:
                return
            self._check_open()
            self._closed = True
            self._stream = None
            result = self._lib.zq_reader_close(self._reader)
            self._keep = None
        if result < 0:
            raise n.Error(-result, filename=self.name)

    @property
    def closed(self) -> bool:
        """Whether close() has been called."""
        return self._closed

    def __enter__(self) -> "Archive":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __del__(self) -> None:
        # Only the path form holds a descriptor of its own.
        if not getattr(self, "_closed", True):
            try:
                self.close()
            except Exception:
                pass

    def __repr__(self) -> str:
        state = "closed" if self._closed else "open"
        shown = n.printable(self.name) if self.name is not None else None
        return f"<zqwin32.Archive {shown!r} {state}>"


def open(source: Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO],  # noqa: A001
         mode: str = "r") -> Any:
    """Opens an archive: mode "r" (the default) reads one from a path, a
    binary file object (read from its start; it is not closed) or a
    bytes-like object and gives an Archive; mode "w" gives a Writer of a
    new archive at the path or file object, as create() does; mode "a"
    gives a Writer that adds entries after those of the archive at the path,
    as append() does."""
    if mode == "r":
        return Archive(source)
    if mode == "w":
        from ._writer import create

        return create(source)  # type: ignore[arg-type]
    if mode == "a":
        from ._writer import append

        return append(source)  # type: ignore[arg-type]
    raise ValueError(f"mode {mode!r}: open() takes \"r\" to read, \"w\" to write a new archive or \"a\" to "
                     "add to one")
