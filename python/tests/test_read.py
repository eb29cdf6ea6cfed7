import io
import itertools
import json
import os

import pytest

import zqwin32
from conftest import SEEDS, make_archive, patch

TEXT = b"".join(b"line %d of the text\n" % i for i in range(2000)) + b"\x81\xc1\xf0 EBCDIC bytes"


def test_entries_match_zq_list(tmp_path, zq):
    files = []
    for name, data in [("Text.txt", TEXT), ("noise", os.urandom(3000)), ("empty", b"")]:
        (tmp_path / name).write_bytes(data)
        files.append(tmp_path / name)
    archive = tmp_path / "c.zq"
    zq("create", archive, *files)
    listed = json.loads(zq("list", "--json", archive).stdout)
    expected = [
        {k: e[k] for k in ("name", "original_size", "stored_size", "method", "line_length", "crc")}
        for a in listed["archives"]
        for e in a["entries"]
    ]
    with zqwin32.open(archive) as a:
        got = [{k: getattr(e, k) for k in expected[0]} for e in a]
        assert a.read("text.txt") == TEXT
    assert got == expected


def test_every_archive_of_the_file(tmp_path):
    first = make_archive(tmp_path / "1.zq", {"a": b"first"})
    second = make_archive(tmp_path / "2.zq", {"b": b"second", "c": b"third"})
    joined = first.read_bytes() + b"\0 other bytes \0" + second.read_bytes()
    with zqwin32.open(joined) as a:
        entries = list(a)
        assert [e.name for e in entries] == ["a", "b", "c"]
        assert [e.archive_index for e in entries] == [0, 1, 1]
        assert entries[1].archive_offset == len(first.read_bytes()) + 15
        assert [a.read(e) for e in entries] == [b"first", b"second", b"third"]
        assert [h.entry_count for h in a.headers] == [1, 2]


SEED_FILES = sorted(f for f in os.listdir(SEEDS) if f.endswith(".zq")) if os.path.isdir(SEEDS) else []


@pytest.mark.parametrize("seed", SEED_FILES)
def test_conversions_equal_zq_cat(seed, tmp_path, zq):
    """Every entry of the fixture archives (methods 0, 16 and 18, records,
    EBCDIC names, two archives in a file), under every combination of the
    conversions, gives the bytes `zq cat` gives, or fails where it fails."""
    path = os.path.join(SEEDS, seed)
    flags = {"ebcdic": "--ebcdic", "crlf": "--crlf", "fixed_lines": "--fixed-lines"}
    with zqwin32.open(path) as a:
        seen = set()
        for entry in a:
            if entry.name in seen:  # zq cat gives the first of a name
                continue
            seen.add(entry.name)
            for chosen in itertools.product([False, True], repeat=3):
                options = dict(zip(flags, chosen))
                args = [flags[k] for k, on in options.items() if on]
                native = zq("cat", *args, path, entry.name, check=False)
                if native.returncode == 0:
                    assert a.read(entry, **options) == native.stdout, (entry.name, options)
                    sink = io.BytesIO()
                    assert a.extract_to(entry, sink, **options) == len(native.stdout)
                    assert sink.getvalue() == native.stdout
                else:
                    with pytest.raises(zqwin32.Error) as err:
                        a.read(entry, **options)
                    assert err.value.strerror.encode() in native.stderr


def damaged_copy(tmp_path):
    """An archive whose stored entry has one byte changed: its CRC fails."""
    data = os.urandom(4000)
    path = make_archive(tmp_path / "d.zq", {"good": TEXT, "bad": data})
    with zqwin32.open(path) as a:
        bad = a.getentry("bad")
    assert bad.method == 0
    patch(path, bad.header_offset + 48 + bad.extra_length + 100, bytes([data[100] ^ 0xFF]))
    return path


def test_crc_error_carries_code_and_message(tmp_path):
    with zqwin32.open(damaged_copy(tmp_path)) as a:
        with pytest.raises(zqwin32.Error) as err:
            a.read("bad")
        assert a.read("good") == TEXT  # the reader goes on after a failure
    assert err.value.code == zqwin32.ERR_CRC == 303
    assert err.value.strerror == "the entry's CRC does not match its data" == zqwin32.strerror(303)
    assert isinstance(err.value, OSError)
    assert "303" in str(err.value) and "bad" in str(err.value)


def test_open_errors(tmp_path):
    with pytest.raises(zqwin32.Error) as missing:
        zqwin32.open(tmp_path / "none.zq")
    assert missing.value.code == 2 and missing.value.filename == os.fspath(tmp_path / "none.zq")
    with pytest.raises(zqwin32.Error) as nothing:
        zqwin32.open(b"no archive in here")
    assert nothing.value.code == zqwin32.ERR_NO_ARCHIVE
    whole = make_archive(tmp_path / "t.zq", {"a": TEXT, "b": TEXT}).read_bytes()
    with zqwin32.open(whole[: 15 + 48 + 20]) as cut:  # inside the first entry's data
        with pytest.raises(zqwin32.Error) as truncated:
            list(cut)
    assert truncated.value.code == zqwin32.ERR_TRUNCATED
    with zqwin32.open(whole) as a:
        with pytest.raises(zqwin32.Error) as not_found:
            a.read("zz")
    assert not_found.value.code == zqwin32.ERR_NOT_FOUND


def test_sink_exception_stops_decoding_and_propagates(tmp_path):
    class Full(io.RawIOBase):
        def writable(self):
            return True

        def write(self, b):
            raise OSError(28, "No space left on device")

    with zqwin32.open(make_archive(tmp_path / "s.zq", {"a": TEXT})) as a:
        with pytest.raises(OSError) as err:
            a.extract_to("a", Full())
        assert err.value.errno == 28 and not isinstance(err.value, zqwin32.Error)
        assert a.read("a") == TEXT


def test_reader_file_object_errors_are_the_cause():
    class Failing(io.RawIOBase):
        def readable(self):
            return True

        def seekable(self):
            return True

        def seek(self, offset, whence=0):
            return 0

        def readinto(self, b):
            raise ValueError("cable unplugged")

    with pytest.raises(zqwin32.Error) as err:
        zqwin32.open(Failing())
    assert isinstance(err.value.__cause__, ValueError)


def test_context_managers_close(tmp_path):
    path = make_archive(tmp_path / "c.zq", {"a": b"x"})
    with zqwin32.open(path) as a:
        pass
    assert a.closed
    with pytest.raises(ValueError):
        a.read("a")
    # A with block left by an exception gives the new archive up: the old
    # one stays, and no temporary file is left beside it.
    with pytest.raises(RuntimeError):
        with zqwin32.create(path) as w:
            w.add("new", b"y")
            raise RuntimeError
    assert w.closed
    assert sorted(os.listdir(tmp_path)) == ["c.zq"]
    with zqwin32.open(path) as a:
        assert a.names() == ["a"]


def test_version_is_the_librarys():
    assert zqwin32.library_version() == zqwin32.__version__
