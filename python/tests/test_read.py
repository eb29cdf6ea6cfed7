import io
import errno
import itertools
import json
import os
import pickle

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
    assert missing.value.code == missing.value.errno == errno.ENOENT
    assert missing.value.filename == os.fspath(tmp_path / "none.zq")
    assert isinstance(missing.value, FileNotFoundError)
    with pytest.raises(IsADirectoryError) as directory:
        zqwin32.open(tmp_path)
    assert isinstance(directory.value, zqwin32.Error) and directory.value.errno == errno.EISDIR
    with pytest.raises(zqwin32.Error) as nothing:
        zqwin32.open(b"no archive in here")
    assert nothing.value.code == zqwin32.ERR_NO_ARCHIVE and nothing.value.errno is None
    assert type(nothing.value) is zqwin32.Error
    for err in (missing.value, nothing.value):  # pickled, the error keeps its kind and fields
        again = pickle.loads(pickle.dumps(err))
        assert (type(again), again.code, again.errno, str(again)) == (type(err), err.code, err.errno, str(err))
    whole = make_archive(tmp_path / "t.zq", {"a": TEXT, "b": TEXT}).read_bytes()
    with zqwin32.open(whole[: 15 + 48 + 20]) as cut:  # inside the first entry's data
        with pytest.raises(zqwin32.Error) as truncated:
            list(cut)
        with pytest.raises(zqwin32.Error) as again:  # no later listing comes out short
            len(cut)
        assert again.value is truncated.value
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


@pytest.mark.parametrize("call_back", [lambda a: a.read("b"), lambda a: a.close(), lambda a: len(a)])
def test_a_sink_cannot_reenter_its_reader(tmp_path, call_back):
    """The reader is in the middle of a decode while its sink runs: a call
    back into it from there is refused, not let into the library."""
    class Reentering(io.RawIOBase):
        def writable(self):
            return True

        def write(self, b):
            call_back(a)
            return len(b)

    with zqwin32.open(make_archive(tmp_path / "r.zq", {"a": TEXT, "b": b"b", "c": b"c"})) as a:
        with pytest.raises(RuntimeError):
            a.extract_to("a", Reentering())
        assert a.read("a") == TEXT and a.namelist() == ["a", "b", "c"] and not a.closed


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


def keep_case(path):
    """The archive at path made one of variant 18, which keeps the case of
    names (the variant is byte 9 of the archive header)."""
    patch(path, 9, b"\x12")
    return path


@pytest.mark.parametrize("folds", [True, False])
def test_lookup_by_name_as_zq_matches(tmp_path, folds):
    path = make_archive(tmp_path / "n.zq", {"Read.ME": b"first", "read.me": b"second", "Other": b"x"},
                        any_name=True)
    if not folds:
        keep_case(path)
    with zqwin32.open(path) as a:
        entries = a.infolist()
        assert a.namelist() == [e.name for e in entries] == (
            ["read.me", "read.me", "other"] if folds else ["Read.ME", "read.me", "Other"])
        assert len(a) == 3
        assert a.getinfo("read.me") is entries[0 if folds else 1]
        assert a.getinfo(b"Read.ME") is entries[0]
        assert ("READ.ME" in a) is folds and ("OTHER" in a) is folds
        assert ("other" in a) is folds and "Other" in a and "missing" not in a and 42 not in a
        assert a.read("READ.me" if folds else "read.me") == (b"first" if folds else b"second")
        with pytest.raises(zqwin32.Error) as err:
            a.getinfo("nothing")
        assert err.value.code == zqwin32.ERR_NOT_FOUND and err.value.errno is None


def test_open_streams_the_entry(tmp_path):
    """The file object gives read()'s bytes through every way of reading it,
    with and without conversions, for each method."""
    noise = os.urandom(70000)  # stored
    path = make_archive(tmp_path / "o.zq", {"small": TEXT[:1000], "text": TEXT * 20, "noise": noise})
    with zqwin32.open(path) as a:
        for name, options in itertools.product(["small", "text", "noise"], [{}, {"crlf": True}, {"ebcdic": True}]):
            expected = a.read(name, **options)
            with a.open(name, **options) as f:
                assert f.readable() and not f.writable()
                head = f.read(7)
                buf = bytearray(100)
                got = f.readinto(buf)
                lines = list(f)
                assert f.read() == b"" and f.read(5) == b""
            assert head + bytes(buf[:got]) + b"".join(lines) == expected
            if name != "noise" and "ebcdic" not in options:  # ASCII text read as EBCDIC has no LF
                assert len(lines) > 1 and all(line.endswith(b"\n") for line in lines[:-1])
            for size in (1, 3, 4096, 65536, 100001):
                with a.open(name, **options) as f:
                    assert b"".join(iter(lambda: f.read(size), b"")) == expected, size


def test_open_streams_interleave_and_seek(tmp_path):
    """Two streams read by turns, with the walk and read() between them,
    each give their own bytes; seek moves either way."""
    first, second = TEXT * 30, bytes(reversed(TEXT)) * 30
    path = make_archive(tmp_path / "i.zq", {"first": first, "second": second, "third": b"3"})
    with zqwin32.open(path) as a:
        f, g = a.open("first"), a.open("second")
        got_f, got_g = [], []
        for turn in itertools.count():
            part_f, part_g = f.read(5000 + turn), g.read(7001)
            got_f.append(part_f)
            got_g.append(part_g)
            assert a.read("third") == b"3"
            if not part_f and not part_g:
                break
        assert b"".join(got_f) == first and b"".join(got_g) == second
        assert f.seek(100) == 100 and f.read(10) == first[100:110]
        assert f.seek(50000) == 50000 and f.read(10) == first[50000:50010]
        assert f.seek(-20, io.SEEK_CUR) == 49990 and f.read(10) == first[49990:50000]
        with pytest.raises(io.UnsupportedOperation):
            f.seek(0, io.SEEK_END)
        f.close()
        g.close()
        with pytest.raises(ValueError):
            f.read(1)


def test_open_reports_a_damaged_entry_when_it_reaches_the_fault(tmp_path):
    damaged = damaged_copy(tmp_path)
    with zqwin32.open(damaged) as a:
        expected_prefix = a.getentry("bad").original_size
        with a.open("bad") as f:
            data = bytearray()
            with pytest.raises(zqwin32.Error) as err:
                while chunk := f.read(1000):
                    data += chunk
            assert err.value.code == zqwin32.ERR_CRC
            assert len(data) == expected_prefix, "every byte came out before the check"
            with pytest.raises(zqwin32.Error):
                f.read(1)  # the fault stays
        assert a.open("good").read() == TEXT
        stream = a.open("good")
    with pytest.raises(ValueError):
        stream.read(1)  # the archive is closed


def test_testzip_names_the_first_bad_entry(tmp_path):
    path = make_archive(tmp_path / "t.zq", {"a": b"sound", "b": TEXT, "c": TEXT})
    with zqwin32.open(path) as a:
        assert a.testzip() is None
        b = a.getinfo("b")
    patch(path, b.header_offset + 44, bytes([(b.crc & 0xFF) ^ 1]))
    patch(path, a.getinfo("c").header_offset + 44, b"\0\0")
    with zqwin32.open(path) as a:
        assert a.testzip() == "b"


@pytest.mark.parametrize("raw, shown", [
    (b"plain name.txt", "plain name.txt"),
    (b"\x1b]0;owned\x07\x1b[2J", "\\x1B]0;owned\\x07\\x1B[2J"),
    ("caf\u00e9 \u20ac".encode(), "caf\u00e9 \u20ac"),  # whole UTF-8 characters stay
    (b"\xc2\x9b31m \x7f", "\\xC2\\x9B31m \\x7F"),  # C1 control (CSI) and DEL
    (b"\xc0\xaf \xed\xa0\x80 \xe2\x82", "\\xC0\\xAF \\xED\\xA0\\x80 \\xE2\\x82"),  # overlong, surrogate, cut
])
def test_hostile_names_are_shown_escaped(raw, shown):
    assert zqwin32.printable(raw) == zqwin32.printable(raw.decode("utf-8", "surrogateescape")) == shown
    with zqwin32.open(make_archive_bytes({"a": b""})) as a, pytest.raises(zqwin32.Error) as err:
        a.getinfo(raw)
    assert str(err.value).startswith(shown + ": ")


def make_archive_bytes(entries):
    out = io.BytesIO()
    with zqwin32.create(out) as w:
        for name, data in entries.items():
            w.add(name, data)
    return out.getvalue()


@pytest.mark.parametrize("maker", ["interpreter", "bytearray"])
def test_read_fills_its_result_in_place(tmp_path, monkeypatch, maker):
    """read() decodes into a bytes object made for it (or a bytearray where
    the interpreter offers none); sizes 0 and 1, a large entry and a
    converted one (whose size is unknown beforehand) all come out whole."""
    if maker == "bytearray":
        monkeypatch.setattr(zqwin32._reader, "_new_bytes", bytearray)
    entries = {"empty": b"", "one": b"1", "two": b"22", "text": TEXT, "noise": os.urandom(70000)}
    with zqwin32.open(make_archive(tmp_path / "f.zq", entries)) as a:
        for name, data in entries.items():
            got = a.read(name)
            assert type(got) is bytes and got == data, name
        assert a.read("text", crlf=True) == TEXT.replace(b"\n", b"\r\n")


@pytest.mark.parametrize("maker", ["interpreter", "bytearray"])
def test_a_size_the_header_claims_is_not_allocated_up_front(tmp_path, monkeypatch, maker):
    """An entry header may claim 4 GiB over a few bytes of data: read()
    gives the entry's error, not the MemoryError of a host that cannot
    make a result of the size claimed."""
    made = zqwin32._reader._new_bytes if maker == "interpreter" else bytearray

    def bounded(size):
        if size > 1 << 30:
            raise MemoryError(size)
        return made(size)

    monkeypatch.setattr(zqwin32._reader, "_new_bytes", bounded)
    path = make_archive(tmp_path / "claims.zq", {"claims": TEXT})
    patch(path, 15 + 33, (0xFFFFFFF0).to_bytes(4, "little"))  # original_size
    with zqwin32.open(path) as a:
        with pytest.raises(zqwin32.Error) as err:
            a.read("claims")
        assert err.value.code == zqwin32.ERR_SIZE
        with a.open("claims") as f:  # the stream, which allocates nothing, agrees
            with pytest.raises(zqwin32.Error) as streamed:
                f.read()
        assert streamed.value.code == zqwin32.ERR_SIZE
