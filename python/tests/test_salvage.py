"""The salvage walk from Python, on an archive damaged three ways: junk
before its second entry, the third entry's header zeroed, the file cut
inside its last entry."""

import os

import zqwin32
from conftest import make_archive


def test_salvage_finds_every_intact_entry_and_says_how(tmp_path):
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
