"""Extraction with the rules of `zq extract`.

Every entry name is hostile. A name becomes a file only when it is one plain
component, and only relative to the target directory's descriptor, so it
cannot land outside it. The bytes go to a new temporary file made there
(O_CREAT | O_EXCL | O_NOFOLLOW: never an existing file, never through a
link), which takes the entry's name only after the library has verified CRC
and size: by a hard link, which fails when the name exists, or with force by
a rename, which replaces a link standing under the name rather than
following it. A failed entry therefore leaves nothing under its name, and no
file outside the directory is ever opened for writing.
"""

import ctypes
import errno
import os

from . import _native as n
from ._reader import Entry

# Counters tried for the temporary name before giving up.
_TEMP_NAMES = 100


class ExtractError(n.Error):
    """Some entries were not extracted; the others were. .failures holds
    (name, Error) pairs in the order met, .extracted the paths written;
    .code and the message are those of the first failure."""

    def __init__(self, failures, extracted):
        first_name, first = failures[0]
        more = f" (and {len(failures) - 1} more)" if len(failures) > 1 else ""
        super().__init__(first.code, f"{first_name}: {first.strerror}{more}")
        self.failures = failures
        self.extracted = extracted


def unsafe_name_reason(raw):
    """Why the entry name (bytes) must not become a file, or None. The same
    refusals as zq: empty, "." and "..", a "/", "\\" or ":" (a separator here
    or on another system), any control character or DEL."""
    if not raw:
        return "the entry has an empty name"
    if raw in (b".", b".."):
        return "the entry's name is a reference to a directory"
    for c in raw:
        if c in b"/\\:":
            return "the entry's name contains a directory separator"
        if c < 0x20 or c == 0x7F:
            return "the entry's name contains a control character"
    return None


def _exists(dirfd, raw):
    try:
        os.stat(raw, dir_fd=dirfd, follow_symlinks=False)
        return True
    except FileNotFoundError:
        return False


def _is_archive(dirfd, raw, identity):
    """True when raw in the directory is the archive being read (a hard link
    to it included); a symbolic link there is replaced, not followed, so it
    does not count."""
    if identity is None:
        return False
    try:
        st = os.stat(raw, dir_fd=dirfd, follow_symlinks=False)
    except OSError:
        return False
    return (st.st_dev, st.st_ino) == identity


def _create_temp(dirfd):
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_CLOEXEC", 0)
    for counter in range(_TEMP_NAMES):
        name = f".zq-{os.getpid()}-{counter}.tmp".encode()
        try:
            return name, os.open(name, flags, 0o666, dir_fd=dirfd)
        except FileExistsError:
            continue
    raise n.Error(errno.EEXIST, "no free temporary name in the target directory")


def _write_all(fd, address, count):
    view = memoryview((ctypes.c_char * count).from_address(address)).cast("B")
    while view:
        view = view[os.write(fd, view):]


def _extract_one(archive, entry, dirfd, force, options):
    raw = entry.name_bytes
    why = unsafe_name_reason(raw)
    if why is not None:
        raise n.Error(errno.EINVAL, why + "; not extracted")
    if _is_archive(dirfd, raw, archive._identity):
        raise n.Error(errno.EBUSY, "is the archive being read; not overwritten")
    if not force and _exists(dirfd, raw):
        raise n.Error(errno.EEXIST, "a file of that name exists; not overwritten (force=True replaces it)")
    temp, fd = _create_temp(dirfd)
    try:
        try:
            archive._decode(entry, options, lambda address, count: _write_all(fd, address, count))
        finally:
            os.close(fd)
        # Looked at again: the name may have become the archive's meanwhile.
        if _is_archive(dirfd, raw, archive._identity):
            raise n.Error(errno.EBUSY, "is the archive being read; not overwritten")
        if force:
            os.replace(temp, raw, src_dir_fd=dirfd, dst_dir_fd=dirfd)
            temp = None
        else:
            try:
                os.link(temp, raw, src_dir_fd=dirfd, dst_dir_fd=dirfd, follow_symlinks=False)
            except FileExistsError:
                raise n.Error(errno.EEXIST, "a file of that name exists; not overwritten (force=True replaces it)")
    finally:
        if temp is not None:
            try:
                os.unlink(temp, dir_fd=dirfd)
            except FileNotFoundError:
                pass


def extract(archive, path, names, force, options):
    wanted = None
    if names is not None:
        if isinstance(names, (str, bytes)):
            names = [names]
        wanted = {x.name_bytes if isinstance(x, Entry) else n.encode_name(x) for x in names}
    found = set()
    failures, extracted = [], []
    os.makedirs(path, exist_ok=True)
    dirfd = os.open(path, os.O_RDONLY | getattr(os, "O_DIRECTORY", 0) | getattr(os, "O_CLOEXEC", 0))
    try:
        entries = iter(archive)
        while True:
            try:
                entry = next(entries)
            except StopIteration:
                break
            except n.Error as e:  # a damaged archive: what came before stays
                failures.append((archive.name or "archive", e))
                break
            raw = entry.name_bytes
            if wanted is not None:
                if raw not in wanted:
                    continue
                found.add(raw)
            try:
                _extract_one(archive, entry, dirfd, force, options)
                extracted.append(os.path.join(os.fspath(path), entry.name))
            except n.Error as e:
                failures.append((entry.name, e))
            except OSError as e:
                failures.append((entry.name, n.Error(e.errno or errno.EIO, e.strerror or str(e))))
    finally:
        os.close(dirfd)
    for raw in sorted((wanted or set()) - found):
        failures.append((n.decode_name(raw), n.Error(n.ERR_NOT_FOUND)))
    if failures:
        raise ExtractError(failures, extracted)
    return extracted
