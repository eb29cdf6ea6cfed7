"""Reading: open an archive file, walk its entries, decode them."""

import ctypes
import errno
import io
import os

from . import _native as n
from ._fileobj import FileCallbacks


class _Record:
    """Read-only fields named by _FIELDS, compared and shown by them."""

    __slots__ = ()
    _FIELDS = ()

    def __setattr__(self, name, value):
        raise AttributeError(f"{type(self).__name__} is read-only")

    def _values(self):
        return tuple(getattr(self, f) for f in self._FIELDS)

    def __eq__(self, other):
        return type(other) is type(self) and other._values() == self._values()

    def __hash__(self):
        return hash(self._values())

    def __repr__(self):
        inner = ", ".join(f"{f}={getattr(self, f)!r}" for f in self._FIELDS)
        return f"{type(self).__name__}({inner})"


class Entry(_Record):
    """An entry as the reader found it: name (str; bytes that are no UTF-8
    are kept as surrogates, name_bytes gives them back), original_size,
    stored_size, method (0 stored, 16 or 18 LZW), crc (CRC-16), line_length
    and extra_length of its header; archive_index counts the archives of the
    file from 0, archive_offset and header_offset say where its archive
    header and its own header stand."""

    _FIELDS = ("name", "original_size", "stored_size", "method", "crc", "line_length", "extra_length",
               "archive_index", "archive_offset", "header_offset")
    # _raw: the library's record, handed back to zq_reader_read, which
    # checks it against the header it reads again; _owner: the archive.
    __slots__ = _FIELDS + ("_raw", "_owner")

    def __init__(self, record, owner):
        put = object.__setattr__
        put(self, "name", n.decode_name(record.name))
        for f in self._FIELDS[1:]:
            put(self, f, getattr(record, f))
        put(self, "_raw", bytes(record))
        put(self, "_owner", owner)

    @property
    def name_bytes(self):
        return n.encode_name(self.name)


class ArchiveHeader(_Record):
    """An archive header of the file: where it stands (offset, index) and
    its fields."""

    _FIELDS = ("offset", "index", "entry_count", "format_version", "writer_level", "variant",
               "ebcdic_names", "little_endian", "no_verify")
    __slots__ = _FIELDS

    def __init__(self, a):
        values = (a.offset, a.index, a.entry_count, a.format_version, a.writer_level, a.variant,
                  bool(a.ebcdic_names), bool(a.byte_order), bool(a.no_verify))
        for f, v in zip(self._FIELDS, values):
            object.__setattr__(self, f, v)


def conversion_options(ebcdic=False, crlf=False, fixed_lines=False):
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

    def __init__(self, put):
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


class Archive:
    """An open archive file: iterate it for its entries (those of every
    archive in the file, in file order), read or extract them. Close it, or
    use it as a context manager."""

    def __init__(self, source):
        lib = n.lib()
        self._lib = lib
        self._instance = n.Instance(lib.zq_reader_sizeof(), lib.zq_reader_init)
        self._reader = self._instance.handle
        self._keep = None  # what the library reads from, kept alive
        self._file_io = None
        self._identity = None  # (st_dev, st_ino) of a file on disk
        self.name = None
        self._entries = []
        self._headers = {}
        self._walk_done = False
        self._open(source)
        self._closed = False

    def _open(self, source):
        lib, r = self._lib, self._reader
        if isinstance(source, (str, os.PathLike)):
            path = os.fsencode(source)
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

    def _open_memory(self, source):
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

    def _note_identity(self, stat):
        try:
            st = stat()
            self._identity = (st.st_dev, st.st_ino)
        except OSError:
            self._identity = None

    def _raise_io(self, result, filename=None):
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

    def _check_open(self):
        if self._closed:
            raise ValueError("I/O operation on a closed archive")

    def _walk_one(self):
        """The next entry of the file into the cache; False at the end."""
        self._check_open()
        if self._walk_done:
            return False
        e = n.Entry_()
        try:
            more = self._raise_io(self._lib.zq_reader_next(self._reader, ctypes.byref(e)))
        except n.Error:
            self._walk_done = True  # the walk cannot go on past an error
            raise
        if not more:
            self._walk_done = True
            return False
        entry = Entry(e, self)
        if entry.archive_index not in self._headers:
            a = n.Archive_()
            if self._lib.zq_reader_archive(self._reader, ctypes.byref(a)) == 0:
                self._headers[entry.archive_index] = ArchiveHeader(a)
        self._entries.append(entry)
        return True

    def __iter__(self):
        # Entries are walked once and kept: reads never move the walk, so
        # any number of iterations and reads may interleave.
        i = 0
        while True:
            if i < len(self._entries):
                yield self._entries[i]
                i += 1
            elif not self._walk_one():
                return

    @property
    def entries(self):
        """Every entry of the file, in file order."""
        for _ in self:
            pass
        return list(self._entries)

    def names(self):
        return [e.name for e in self.entries]

    @property
    def headers(self):
        """The archive headers that hold entries, in file order."""
        self.entries
        return [self._headers[i] for i in sorted(self._headers)]

    def getentry(self, name):
        """The first entry called name (str or bytes, compared with the name
        as presented); Error with code ZQ_ERR_NOT_FOUND when none is."""
        if isinstance(name, Entry):
            if name._owner is not self:
                raise ValueError(f"entry {name.name!r} belongs to another archive")
            return name
        wanted = n.encode_name(name)
        for entry in self:
            if entry.name_bytes == wanted:
                return entry
        raise n.Error(n.ERR_NOT_FOUND, filename=n.decode_name(wanted))

    # ------------------------------------------------------------------ read

    def _decode(self, entry, options, put):
        """Runs zq_reader_read with put(address, count) as the sink."""
        self._check_open()
        entry = self.getentry(entry)
        record = n.Entry_.from_buffer_copy(entry._raw)
        sink = _Sink(put)
        result = self._lib.zq_reader_read(self._reader, ctypes.byref(record), options, sink.fn, None)
        if sink.error is not None:
            raise sink.error
        self._raise_io(result, filename=entry.name)
        return entry

    def read(self, name, ebcdic=False, crlf=False, fixed_lines=False):
        """The entry's bytes (name: a str, bytes or an Entry), converted as
        asked: ebcdic translates EBCDIC to ASCII, crlf puts a CR before each
        LF, fixed_lines ends a line after every line_length bytes. Raises
        Error when decoding fails or the CRC or size do not match."""
        entry = self.getentry(name)
        options = conversion_options(ebcdic, crlf, fixed_lines)
        # Without conversions the entry declares its size: the buffer is
        # made once and each block of up to 64 KiB copied into place
        # straight from the library's buffer (past the end it grows).
        out = bytearray(entry.original_size if options == 0 else 0)
        filled = 0

        def put(address, count):
            nonlocal filled
            out[filled:filled + count] = (ctypes.c_char * count).from_address(address)
            filled += count

        self._decode(entry, options, put)
        del out[filled:]
        return bytes(out)

    def extract_to(self, name, fileobj, ebcdic=False, crlf=False, fixed_lines=False):
        """Decodes the entry into fileobj (anything with write), block by
        block; the number of bytes written. On a failure the blocks decoded
        before it have been written already."""
        written = 0
        write = fileobj.write

        def put(address, count):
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

    def test(self, name):
        """Decodes the entry and checks its CRC and size; raises Error if
        they fail."""
        self._decode(name, 0, lambda address, count: None)

    def extract(self, path=".", names=None, force=False, ebcdic=False, crlf=False, fixed_lines=False):
        """Extracts the entries (all, or those named) into the directory
        path, by the rules of `zq extract`; the list of paths written. See
        zqwin32.ExtractError for what happens when entries fail."""
        from ._extract import extract

        return extract(self, path, names, force, conversion_options(ebcdic, crlf, fixed_lines))

    # ----------------------------------------------------------------- close

    def close(self):
        """Closes the archive (a file object passed in stays open)."""
        if self._closed:
            return
        self._closed = True
        result = self._lib.zq_reader_close(self._reader)
        self._keep = None
        if result < 0:
            raise n.Error(-result, filename=self.name)

    @property
    def closed(self):
        return self._closed

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        # Only the path form holds a descriptor of its own.
        if not getattr(self, "_closed", True):
            try:
                self.close()
            except Exception:
                pass

    def __repr__(self):
        state = "closed" if self._closed else "open"
        return f"<zqwin32.Archive {self.name!r} {state}>"


def open(source):  # noqa: A001 - the package's entry point, zqwin32.open
    """Opens an archive from a path, a binary file object (read from its
    start; it is not closed) or a bytes-like object."""
    return Archive(source)
