"""The salvage walk from Python on damaged archives: what it finds, and
that it tells what zq recover's report tells."""

import json
import os

import zqwin32
from conftest import make_archive


def test_salvage_finds_every_intact_entry_and_says_how(tmp_path):
    """Junk before the second entry, the third entry's header zeroed, the
    file cut inside its last entry."""
    data = {
        "one.txt": b"the first entry\n" * 300,
        "two.bin": os.urandom(2000),
        "three.txt": b"the third entry\n" * 200,
        "four.txt": b"the fourth entry\n" * 400,
        "five.bin": os.urandom(3000),
    }
    path = make_archive(tmp_path / "a.zq", data)
    with zqwin32.open(path) as a:
        at = {e.name: e.header_offset for e in a}
    raw = bytearray(path.read_bytes())
    raw[at["three.txt"] : at["three.txt"] + 48] = bytes(48)
    raw = raw[: at["five.bin"] + 48 + 1000]
    junk = os.urandom(77)
    raw[at["two.bin"] : at["two.bin"]] = junk

    with zqwin32.salvage(bytes(raw)) as s:
        items = list(s)
        entries = {i.entry.name: i for i in items if i.kind == "entry"}
        assert [(i.kind, i.offset) for i in items if i.kind != "entry"][:2] == [
            ("archive", 0),
            ("skipped", at["two.bin"]),
        ]
        assert items[2].size == 77
        assert set(entries) == {"one.txt", "two.bin", "four.txt", "five.bin"}
        assert entries["one.txt"].found_by == "walk"
        assert all(entries[name].found_by == "scan" for name in ("two.bin", "four.txt", "five.bin"))
        for name in ("one.txt", "two.bin", "four.txt"):
            assert entries[name].status == 0
            assert s.read(entries[name].entry) == data[name]
        cut = entries["five.bin"]
        assert cut.truncated and cut.status == zqwin32.ERR_TRUNCATED
        assert s.read_partial(cut.entry) == data["five.bin"][:1000]
        assert cut.decoded == 1000
        # The items cover the file, in order, without a gap.
        end = 0
        for i in items:
            assert i.offset <= end
            end = max(end, i.offset + i.size)
        assert end == len(raw)


def test_salvage_agrees_with_zq_recover(tmp_path, zq):
    """The package's walk and zq recover's report tell the same items."""
    data = {"a.txt": b"alpha\n" * 500, "b.bin": os.urandom(1500), "c.txt": b"gamma\n" * 900}
    path = make_archive(tmp_path / "a.zq", data)
    raw = bytearray(path.read_bytes())
    raw[13] = 1  # an entry count too low: the entries after the first are found by scanning
    raw[15:15] = b"\x01junk\xff" * 20
    raw = raw[:-50]
    (tmp_path / "d.zq").write_bytes(raw)
    report = json.loads(zq("recover", "--report", "-", tmp_path / "d.zq", tmp_path / "out.zq", check=False).stdout)
    fate = {0: "recovered", zqwin32.ERR_CRC: "failed_crc"}
    mine = []
    with zqwin32.salvage(bytes(raw)) as s:
        for i in s:
            item = {"kind": i.kind, "offset": i.offset}
            if i.kind == "entry":
                status = "truncated" if i.truncated else fate.get(i.status, "unreadable")
                item.update(name=i.entry.name, found_by=i.found_by, status=status)
            mine.append(item)
    theirs = [
        {k: item[k] for k in ("kind", "offset", "name", "found_by", "status") if k in item}
        for item in report["items"]
        if item["kind"] != "short"
    ]
    assert mine == theirs
    assert [i["status"] for i in theirs if i["kind"] == "entry"] == ["recovered", "recovered", "truncated"]
    with zqwin32.open(tmp_path / "out.zq") as out:
        assert {e.name: out.read(e) for e in out} == {"a.txt": data["a.txt"], "b.bin": data["b.bin"]}



def test_a_stream_open_across_the_salvage_walk_reads_on(tmp_path):
    """The walk uses the reader an entry's stream reads through: the stream
    goes on where it stood."""
    data = {"stored.bin": os.urandom(150000), "text.txt": b"line of text\n" * 20000}
    path = make_archive(tmp_path / "a.zq", data)
    for name in data:
        with zqwin32.salvage(path) as s, s.open(name) as f:
            head = f.read(100)
            assert [i.kind for i in s] == ["archive", "entry", "entry"]
            assert head + f.read() == data[name]
