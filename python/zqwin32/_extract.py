"""Extraction with the rules of `zq extract`.

Every entry name is hostile. A name becomes a file only when it is one plain
component, and only relative to the target directory's descriptor, so it
cannot land outside it. The bytes go to a new file made there, which takes
the entry's name only after the library has verified CRC and size: by a hard
link, which fails when the name exists, or with force by a rename, which
replaces a link standing under the name rather than following it. A failed
entry therefore leaves nothing under its name, and no file outside the
directory is ever opened for writing.

The new file has no name where the system can make one (O_TMPFILE), so a
killed process leaves nothing behind; it is linked under the entry's name
once verified. Elsewhere, and for the rename that replaces an existing file,
it has a temporary name of the form ".zq-PID-N.tmp" (O_CREAT | O_EXCL |
O_NOFOLLOW: never an existing file, never through a link) and is locked
(flock) for as long as it has that name, as zq's own temporaries are. A name
of that form found taken and not locked is a leftover of a killed process:
it is removed and the name used, so leftovers do not pile up.
"""

import ctypes
import errno
import fnmatch
import os
import re
import stat
import sys
from typing import TYPE_CHECKING, Any, Iterable, List, Optional, Tuple, Union

from . import _native as n
from ._records import Entry

try:
    import fcntl
except ImportError:  # Windows: no flock
    fcntl = None  # type: ignore[assignment]

if TYPE_CHECKING:
    from ._reader import Archive

# Counters tried for the temporary name before giving up.
_TEMP_NAMES = 100
# Where an unnamed file is reached by its descriptor to be linked.
_FD_DIRECTORY = "/proc/self/fd"
_NOFOLLOW = getattr(os, "O_NOFOLLOW", 0)
_CLOEXEC = getattr(os, "O_CLOEXEC", 0)


class ExtractError(n.Error):
    """Some entries were not extracted; the others were. .failures holds
    (name, Error) pairs in the order met, .extracted the paths written;
    .code and the message are those of the first failure."""

    failures: List[Tuple[str, n.Error]]
    extracted: List[str]

    def __new__(cls, failures: List[Tuple[str, n.Error]], extracted: List[str]) -> "ExtractError":
        first_name, first = failures[0]
        more = f" (and {len(failures) - 1} more)" if len(failures) > 1 else ""
        self = super().__new__(cls, first.code, f"{n.printable(first_name)}: {first.strerror}{more}")
        self.failures = failures
        self.extracted = extracted
        return self  # type: ignore[return-value]

    def __reduce__(self) -> Any:
        return (ExtractError, (self.failures, self.extracted))


_NAME_REASONS = {
    errno.EINVAL: "the entry has an empty name",
    n.ERR_NAME_DIRECTORY: "the entry's name is a reference to a directory",
    n.ERR_NAME_SEPARATOR: "the entry's name contains a directory separator",
    n.ERR_NAME_CONTROL: "the entry's name contains a control character",
}


def unsafe_name_reason(name: Union[str, bytes]) -> Optional[str]:
    """Why the entry name (str or bytes) must not become a file, or None. The
    library's rule (zq_entry_name_check), which zq and the writer follow too:
    empty, "." and "..", a "/", "\\" or ":" (a separator here or on another
    system), any control character or DEL. The length is not looked at."""
    raw = n.encode_name(name)
    check = n.lib().zq_entry_name_check
    if b"\0" in raw:
        # The library reads a name up to its first NUL, itself a control
        # character: a separator or control byte before it comes first.
        why = -check(raw[:raw.index(b"\0")])
        return _NAME_REASONS[why if why in (n.ERR_NAME_SEPARATOR, n.ERR_NAME_CONTROL) else n.ERR_NAME_CONTROL]
    return _NAME_REASONS.get(-check(raw))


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


def _lock(fd: int) -> bool:
    """Locks the temporary so that no one takes it for a leftover; False
    when another holds it. Where the file system has no locks, True."""
    if fcntl is None:
        return True
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    except OSError as e:
        if e.errno in (errno.ENOLCK, errno.EOPNOTSUPP, errno.EINVAL):
            return True
        raise


def _still_named(fd: int, dirfd: int, name: bytes) -> bool:
    try:
        opened = os.fstat(fd)
        named = os.stat(name, dir_fd=dirfd, follow_symlinks=False)
    except OSError:
        return False
    return (opened.st_dev, opened.st_ino) == (named.st_dev, named.st_ino)


def _remove_leftover(dirfd: int, name: bytes) -> bool:
    """Removes the file under a temporary name when no live process holds
    it (the lock is free and the file still under the name); True when it
    went."""
    try:
        fd = os.open(name, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | _NOFOLLOW | _CLOEXEC, dir_fd=dirfd)
    except OSError:
        return False
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode) or not _lock(fd) or not _still_named(fd, dirfd, name):
            return False
        os.unlink(name, dir_fd=dirfd)
        return True
    except OSError:
        return False
    finally:
        os.close(fd)


def _create_unnamed(dirfd: int) -> Optional[int]:
    """A new file without a name in the directory, or None where the
    system or the file system cannot make one."""
    flag = getattr(os, "O_TMPFILE", 0)
    if not flag or not os.path.isdir(_FD_DIRECTORY):
        return None
    try:
        return os.open(".", os.O_WRONLY | flag | _CLOEXEC, 0o666, dir_fd=dirfd)
    except OSError as e:
        if e.errno in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL, errno.ENOENT):
            return None
        raise


def _link_unnamed(fd: int, dirfd: int, name: bytes) -> None:
    """Gives the unnamed file a name; FileExistsError when it is taken."""
    os.link(os.path.join(_FD_DIRECTORY, str(fd)), name, dst_dir_fd=dirfd, follow_symlinks=True)


def _take_temp_name(dirfd: int, fd: Optional[int]) -> Tuple[bytes, int]:
    """A free temporary name with a locked file under it: the unnamed file
    fd linked there, or, when fd is None, a new file. Gives (name, fd)."""
    if fd is not None and not _lock(fd):  # before it has a name
        raise n.Error(errno.EBUSY, "the temporary file could not be locked")
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | _NOFOLLOW | _CLOEXEC
    for counter in range(_TEMP_NAMES):
        name = f".zq-{os.getpid()}-{counter}.tmp".encode()
        for attempt in range(2):
            try:
                if fd is not None:
                    _link_unnamed(fd, dirfd, name)
                    return name, fd
                made = os.open(name, flags, 0o666, dir_fd=dirfd)
            except FileExistsError:
                if attempt == 0 and _remove_leftover(dirfd, name):
                    continue  # a killed process's: the name is free again
                break
            # Between the making and the lock another process may have
            # taken the new file for a leftover and removed it.
            if _lock(made) and _still_named(made, dirfd, name):
                return name, made
            os.close(made)
            break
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
    temp = None
    fd = _create_unnamed(dirfd)
    if fd is None:
        temp, fd = _take_temp_name(dirfd, None)
    try:
        archive._decode(entry, options, lambda address, count: _write_all(fd, address, count))
        # Looked at again: the name may have become the archive's meanwhile.
        if _is_archive(dirfd, raw, archive._identity):
            raise n.Error(errno.EBUSY, "is the archive being read; not overwritten")
        try:
            if temp is not None:
                os.link(temp, raw, src_dir_fd=dirfd, dst_dir_fd=dirfd, follow_symlinks=False)
            else:
                _link_unnamed(fd, dirfd, raw)
        except FileExistsError:
            if not force:
                raise n.Error(errno.EEXIST, "a file of that name exists; not overwritten (force=True replaces it)")
            # Replacing a file takes a rename, which needs a name to move.
            if temp is None:
                temp, fd = _take_temp_name(dirfd, fd)
            os.replace(temp, raw, src_dir_fd=dirfd, dst_dir_fd=dirfd)
            temp = None
    finally:
        os.close(fd)
        if temp is not None:
            try:
                os.unlink(temp, dir_fd=dirfd)
            except FileNotFoundError:
                pass


_SPECIAL = re.compile(rb"[*?\[\\]")
_FNM_CASEFOLD = 1 << 4  # glibc, musl and the BSDs agree on the value


def _c_fnmatch() -> Any:
    """The C library's fnmatch, which zq matches patterns with on POSIX, or
    None where it cannot be had."""
    if sys.platform == "win32":
        return None
    try:
        fn = ctypes.CDLL(None).fnmatch
    except (OSError, AttributeError):
        return None
    fn.restype = ctypes.c_int
    fn.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    return fn


_fnmatch = _c_fnmatch()


def pattern_matches(pattern: bytes, name: bytes, fold: bool) -> bool:
    """Whether the entry name matches the shell pattern as zq matches it: a
    pattern without *, ?, [ or a backslash is a name and matches itself
    only, ignoring case where fold; otherwise the name as typed matches,
    and so does every name the pattern describes (bytes, in the C locale;
    "/" and a leading "." are bytes like any other)."""
    if (pattern.lower() == name.lower()) if fold else (pattern == name):
        return True
    if not _SPECIAL.search(pattern) or b"\0" in pattern or b"\0" in name:
        return False
    if _fnmatch is not None:
        return _fnmatch(pattern, name, _FNM_CASEFOLD if fold else 0) == 0
    # No C fnmatch (Windows): Python's, which has no backslash escapes.
    if fold:
        pattern, name = pattern.lower(), name.lower()
    return fnmatch.fnmatchcase(name.decode("latin-1"), pattern.decode("latin-1"))


def extract(archive: "Archive", path: Union[str, "os.PathLike[str]"], names: Optional[Iterable[Any]],
            force: bool, options: int) -> List[str]:
    chosen: Optional[List[Any]] = None
    if names is not None:
        if isinstance(names, (str, bytes, Entry)):
            names = [names]
        chosen = [x if isinstance(x, Entry) else n.encode_name(x) for x in names]
    used = [False] * (len(chosen) if chosen is not None else 0)
    failures: List[Tuple[str, n.Error]] = []
    extracted: List[str] = []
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
            if chosen is not None:
                header = archive._headers.get(entry.archive_index)
                fold = header is None or header.folds_names
                raw = entry.name_bytes
                hit = False
                for i, want in enumerate(chosen):
                    if (want == entry) if isinstance(want, Entry) else pattern_matches(want, raw, fold):
                        used[i] = hit = True
                if not hit:
                    continue
            try:
                _extract_one(archive, entry, dirfd, force, options)
                extracted.append(os.path.join(os.fspath(path), entry.name))
            except n.Error as e:
                failures.append((entry.name, e))
            except OSError as e:
                failures.append((entry.name, n.Error(e.errno or errno.EIO, e.strerror or str(e))))
    finally:
        os.close(dirfd)
    for want, hit in zip(chosen or [], used):
        if hit:
            continue
        if isinstance(want, Entry):
            failures.append((want.name, n.Error(n.ERR_NOT_FOUND)))
        elif re.search(rb"[*?\[]", want):
            failures.append((n.decode_name(want), n.Error(n.ERR_NOT_FOUND, "no entry matches this pattern")))
        else:
            failures.append((n.decode_name(want), n.Error(n.ERR_NOT_FOUND)))
    if failures:
        raise ExtractError(failures, extracted)
    return extracted
