"""Mode "a": the old entries are copied as they are stored, new ones go
after them, and the archive is put in place only when whole; whatever fails
leaves the old file with every byte it had."""
import os
import shutil

import pytest

import zqwin32
from conftest import SEEDS, make_archive, patch

TEXT = b"the entries kept are copied, never compressed again\n" * 200
NOISE = os.urandom(3000)  # stored: it grows under LZW
HEADER = 48  # an entry header's bytes, before its extra area and data


def stored(path):
    """Each entry's name, method, CRC, sizes and stored bytes (extra area
    and data), in file order."""
    raw = open(path, "rb").read()
    with zqwin32.open(path) as a:
        entries = a.entries
    return [(e.name, e.method, e.crc, e.original_size,
             raw[e.header_offset + HEADER:e.header_offset + HEADER + e.extra_length + e.stored_size])
            for e in entries]


def directory_listing(path):
    return sorted(os.listdir(path))


@pytest.mark.parametrize("seed", ["stored.zq", "method16.zq", "method18.zq", "two_archives.zq"])
def test_old_entries_keep_their_bytes_and_new_ones_follow(tmp_path, seed):
    path = tmp_path / "a.zq"
    shutil.copy(os.path.join(SEEDS, seed), path)
    before = stored(path)
    with zqwin32.open(path) as a:
        old_data = {e.name: a.read(e) for e in a}
    with zqwin32.open(path, "a") as w:
        assert isinstance(w, zqwin32.Writer) and len(w.entries) == len(before)
        w.writestr("added.txt", TEXT)
        w.writestr("noise", NOISE)
    after = stored(path)
    # A file of several archives, of either byte order, comes out as one
    # archive in the writer's layout: the stored bytes are the same.
    assert after[:len(before)] == [(name.lower(), *rest) for name, *rest in before]
    with zqwin32.open(path) as a:
        assert len(a.headers) == 1
        assert a.testzip() is None
        assert {e.name: a.read(e) for e in a} == {**{k.lower(): v for k, v in old_data.items()},
                                                  "added.txt": TEXT, "noise": NOISE}


def test_appending_twice_keeps_every_entry_in_order(tmp_path):
    path = make_archive(tmp_path / "t.zq", {"one": TEXT, "two": NOISE})
    os.chmod(path, 0o640)
    with zqwin32.open(path, "a") as w:
        w.writestr("three", b"3")
    first = open(path, "rb").read()
    with zqwin32.append(path) as w:
        w.write(__file__, arcname="four")
    with zqwin32.open(path) as a:
        assert a.namelist() == ["one", "two", "three", "four"]
        assert a.read("four") == open(__file__, "rb").read()
    # The second append copied the first one's entries byte for byte, and
    # the file kept its permissions.
    assert open(path, "rb").read()[15:len(first)] == first[15:]
    assert os.stat(path).st_mode & 0o777 == 0o640


def test_names_of_old_entries_are_taken_and_kept(tmp_path):
    # An archive written with any name: the old names are carried as they
    # are, and a new name that an old entry has, ignoring case, is refused.
    path = make_archive(tmp_path / "n.zq", {"Read.ME": b"1", "a/b": b"2", "A/B": b"3"}, any_name=True)
    with zqwin32.open(path, "a") as w:
        for name, code in (("read.me", zqwin32.ERR_NAME_TAKEN), ("READ.ME", zqwin32.ERR_NAME_TAKEN),
                           ("a/b", zqwin32.ERR_NAME_SEPARATOR), ("..", zqwin32.ERR_NAME_DIRECTORY)):
            with pytest.raises(zqwin32.Error) as err:
                w.writestr(name, b"again")
            assert err.value.code == code, name
        w.writestr("new", b"4")
    with zqwin32.open(path) as a:
        assert a.namelist() == ["read.me", "a/b", "a/b", "new"]
    with zqwin32.append(path, any_name=True) as w:
        w.writestr("NEW", b"5")
    with zqwin32.open(path) as a:
        assert a.namelist()[-2:] == ["new", "new"]


def test_a_failure_leaves_the_old_file_as_it_was(tmp_path):
    path = make_archive(tmp_path / "f.zq", {"one": TEXT, "two": NOISE, "three": TEXT[:99]})
    old = open(path, "rb").read()
    listing = directory_listing(tmp_path)

    # An exception in the with block gives the new archive up.
    with pytest.raises(RuntimeError):
        with zqwin32.open(path, "a") as w:
            w.writestr("four", b"4")
            raise RuntimeError("the host changed its mind")
    w = zqwin32.append(path)
    w.writestr("four", b"4")
    w.abort()
    assert open(path, "rb").read() == old

    # A damaged entry in the middle: copied unchecked, it stays damaged and
    # testzip finds it; verify=True refuses it after copying the first.
    with zqwin32.open(path) as a:
        two = a.getinfo("two")
    at = two.header_offset + HEADER + two.extra_length + 10
    patch(path, at, bytes([old[at] ^ 1]))
    damaged = open(path, "rb").read()
    with pytest.raises(zqwin32.Error) as err:
        zqwin32.append(path, verify=True)
    assert err.value.code == zqwin32.ERR_CRC and err.value.filename == "two"
    assert open(path, "rb").read() == damaged
    with zqwin32.append(path) as w:
        w.writestr("four", b"4")
    with zqwin32.open(path) as a:
        assert a.testzip() == "two" and a.read("four") == b"4"
    assert directory_listing(tmp_path) == listing


@pytest.mark.parametrize("content,code", [
    (b"", zqwin32.ERR_NO_ARCHIVE),
    (b"not an archive at all, and longer than any header " * 4, zqwin32.ERR_NO_ARCHIVE),
    (None, zqwin32.ERR_COPY_RECORDS),  # a record entry cannot go into the writer's archive
])
def test_what_cannot_be_appended_to_is_left_alone(tmp_path, content, code):
    path = tmp_path / "x.zq"
    if content is None:
        shutil.copy(os.path.join(SEEDS, "records.zq"), path)
    else:
        path.write_bytes(content)
    old = open(path, "rb").read()
    with pytest.raises(zqwin32.Error) as err:
        zqwin32.open(path, "a")
    assert err.value.code == code
    assert open(path, "rb").read() == old
    assert directory_listing(tmp_path) == ["x.zq"]


def test_a_missing_file_becomes_a_new_archive(tmp_path):
    with zqwin32.open(tmp_path / "new.zq", "a") as w:
        w.writestr("only", b"1")
    with zqwin32.open(tmp_path / "new.zq") as a:
        assert a.namelist() == ["only"]
    with pytest.raises(TypeError):
        zqwin32.append(open(tmp_path / "new.zq", "rb"))


def test_a_taken_name_is_refused_however_many_entries_came_before(tmp_path):
    # Long names fill the library's bounded store of names after some 1200
    # entries; the package keeps every name, old ones included.
    names = ["%032d" % i for i in range(1300)]
    path = tmp_path / "many.zq"
    with zqwin32.create(path) as w:
        for name in names:
            w.writestr(name, b"")
        with pytest.raises(zqwin32.Error) as err:
            w.writestr(names[-1], b"again")
        assert err.value.code == zqwin32.ERR_NAME_TAKEN
    with zqwin32.open(path, "a") as w:
        with pytest.raises(zqwin32.Error) as err:
            w.writestr(names[-1], b"again")
        assert err.value.code == zqwin32.ERR_NAME_TAKEN
        w.writestr("new", b"")
    with zqwin32.open(path) as a:
        assert len(a) == 1301
