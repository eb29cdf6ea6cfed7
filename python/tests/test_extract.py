import errno
import fcntl
import os
import signal
import subprocess
import sys

import pytest

import zqwin32
from conftest import make_archive, patch

HOSTILE = ["..", ".", "a/b", "c:d", "e\\f", "g\x01h", "del\x7f"]


def listing(folder):
    return sorted(os.listdir(folder))


def test_extract_all_and_chosen(tmp_path):
    archive = make_archive(tmp_path / "x.zq", {"one": b"1\n", "two": b"2\n" * 1000, "three": b""})
    out = tmp_path / "out"
    out.mkdir()
    with zqwin32.open(archive) as a:
        written = a.extract(out)
        assert written == [os.path.join(out, n) for n in ("one", "two", "three")]
        assert (out / "two").read_bytes() == b"2\n" * 1000 and (out / "three").read_bytes() == b""
        chosen = tmp_path / "chosen"
        chosen.mkdir()
        a.extract(chosen, names=["two"], crlf=True)
        assert listing(chosen) == ["two"] and (chosen / "two").read_bytes() == b"2\r\n" * 1000
        # Existing files stay unless force is given.
        (out / "one").write_bytes(b"mine")
        with pytest.raises(zqwin32.ExtractError) as err:
            a.extract(out, names=["one", "missing"])
        assert (out / "one").read_bytes() == b"mine"
        assert [(name, e.code) for name, e in err.value.failures] == [("one", 17), ("missing", 306)]
        a.extract(out, names=["one"], force=True)
        assert (out / "one").read_bytes() == b"1\n"
    assert listing(out) == ["one", "three", "two"]  # no temporary file left


def test_hostile_names_are_refused(tmp_path):
    entries = {name: b"payload" for name in HOSTILE}
    entries["fine"] = b"ok"
    entries["unnamed"] = b"its name is wiped below"
    archive = make_archive(tmp_path / "h.zq", entries, any_name=True)
    with zqwin32.open(archive) as a:
        unnamed = a.getentry("unnamed")
    patch(archive, unnamed.header_offset, b"\0" * len("unnamed"))  # an empty name
    out = tmp_path / "d" / "out"
    out.mkdir(parents=True)
    with zqwin32.open(archive) as a:
        assert "" in a.names()
        with pytest.raises(zqwin32.ExtractError) as err:
            a.extract(out, force=True)
    refused = {name: e for name, e in err.value.failures}
    assert sorted(refused) == sorted(HOSTILE + [""])
    for name, e in refused.items():  # refused for the name, not failed on the way
        assert e.code == errno.EINVAL and e.strerror.endswith("; not extracted"), (name, e)
    assert listing(out) == ["fine"]
    assert listing(tmp_path / "d") == ["out"]  # nothing above the target either
    assert not (tmp_path / "b").exists() and not (tmp_path / "d" / "b").exists()


@pytest.mark.parametrize("members, chosen, unmatched", [
    (["*.TXT"], ["a.txt", "b.txt"], []),
    (["?.txt", "C.DAT"], ["a.txt", "b.txt", "c.dat"], []),
    (["[ab].*", "*.zip"], ["a.txt", "b.txt"], [("*.zip", "no entry matches this pattern")]),
    (["[!a]*"], ["b.txt", "c.dat", "odd[1]"], []),
    (["ODD[1]"], ["odd[1]"], []),  # the name as typed matches itself, brackets and all
    (["c\\.dat", "\\*.dat"], ["c.dat"], [("\\*.dat", "no entry matches this pattern")]),  # \ makes plain
    (["d.dat"], [], [("d.dat", "no entry of that name was found")]),
])
def test_extractall_members_are_names_or_patterns(tmp_path, members, chosen, unmatched):
    archive = make_archive(tmp_path / "p.zq", {"A.txt": b"a", "b.TXT": b"b", "c.dat": b"c", "odd[1]": b"o"})
    out = tmp_path / "out"
    failures = []
    with zqwin32.open(archive) as a:
        try:
            a.extractall(out, members=members)
        except zqwin32.ExtractError as err:
            failures = [(name, e.strerror) for name, e in err.failures]
    assert listing(out) == chosen and failures == unmatched


def test_case_is_kept_where_the_archive_keeps_it(tmp_path):
    archive = make_archive(tmp_path / "k.zq", {"Mixed.Case": b"m", "lower": b"l"})
    patch(archive, 9, b"\x12")  # variant 18: names keep their case
    out = tmp_path / "out"
    with zqwin32.open(archive) as a:
        with pytest.raises(zqwin32.ExtractError) as err:
            a.extractall(out, members=["mixed.case", "LOWER", "M*"])
        assert [name for name, _ in err.value.failures] == ["mixed.case", "LOWER"]
        assert err.value.extracted == [os.path.join(out, "Mixed.Case")]
        a.extractall(out, members=[a.getinfo("lower")])
    assert listing(out) == ["Mixed.Case", "lower"]


def test_refusals_are_shown_escaped(tmp_path):
    hostile = "\x1b]2;title\x07"
    with zqwin32.open(make_archive(tmp_path / "e.zq", {hostile: b"x"}, any_name=True)) as a:
        with pytest.raises(zqwin32.ExtractError) as err:
            a.extractall(tmp_path / "out")
    assert str(err.value).startswith("\\x1B]2;title\\x07: ") and "\x1b" not in str(err.value)
    assert err.value.failures[0][0] == hostile  # the name itself is kept as it is
    assert zqwin32.unsafe_name_reason(hostile) == zqwin32.unsafe_name_reason(hostile.encode()) is not None
    assert zqwin32.unsafe_name_reason("fine") is None


def test_planted_symlink_is_never_followed(tmp_path):
    victim = tmp_path / "victim"
    victim.write_bytes(b"precious")
    out = tmp_path / "out"
    out.mkdir()
    os.symlink(victim, out / "entry")
    archive = make_archive(tmp_path / "s.zq", {"entry": b"attack"})
    with zqwin32.open(archive) as a:
        with pytest.raises(zqwin32.ExtractError) as err:
            a.extract(out)
        assert err.value.code == 17  # the name is taken by the link
        assert victim.read_bytes() == b"precious" and os.path.islink(out / "entry")
        a.extract(out, force=True)  # replaces the link itself
    assert victim.read_bytes() == b"precious"
    assert not os.path.islink(out / "entry") and (out / "entry").read_bytes() == b"attack"


def test_failed_entry_leaves_nothing(tmp_path):
    data = os.urandom(4000)
    archive = make_archive(tmp_path / "f.zq", {"before": b"b", "bad": data, "after": b"a"})
    with zqwin32.open(archive) as a:
        bad = a.getentry("bad")
    patch(archive, bad.header_offset + 48 + 10, bytes([data[10] ^ 1]))
    out = tmp_path / "out"
    out.mkdir()
    (out / "bad").write_bytes(b"old")
    with zqwin32.open(archive) as a:
        with pytest.raises(zqwin32.ExtractError) as err:
            a.extract(out, force=True)
    assert err.value.code == zqwin32.ERR_CRC and err.value.extracted == [str(out / "before"), str(out / "after")]
    assert (out / "bad").read_bytes() == b"old"  # not replaced by unverified bytes
    assert listing(out) == ["after", "bad", "before"]


def test_the_archive_itself_is_not_overwritten(tmp_path):
    archive = make_archive(tmp_path / "self.zq", {"self.zq": b"not an archive"})
    with zqwin32.open(archive) as a:
        with pytest.raises(zqwin32.ExtractError):
            a.extract(tmp_path, force=True)
    with zqwin32.open(archive) as a:
        assert a.names() == ["self.zq"]


KILLED_EXTRACT = """
import os, signal, sys
import zqwin32, zqwin32._extract as x
def write_then_die(*args):
    x_write(*args)
    os.kill(os.getpid(), signal.SIGKILL)
x_write, x._write_all = x._write_all, write_then_die
with zqwin32.open(sys.argv[1]) as a:
    a.extract(sys.argv[2], force=True)
"""


def test_a_killed_extract_leaves_no_file(tmp_path):
    dirfd = os.open(tmp_path, os.O_RDONLY)
    try:
        unnamed = zqwin32._extract._create_unnamed(dirfd)
    finally:
        os.close(dirfd)
    if unnamed is None:
        pytest.skip("no unnamed files on this file system")
    os.close(unnamed)
    archive = make_archive(tmp_path / "k.zq", {"big": os.urandom(300000), "other": b"x"})
    out = tmp_path / "out"
    out.mkdir()
    (out / "big").write_bytes(b"old")  # a replacement too is made without a name
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = os.path.dirname(zqwin32.__path__[0])
    done = subprocess.run([sys.executable, "-c", KILLED_EXTRACT, archive, out], env=env)
    assert done.returncode == -signal.SIGKILL
    assert listing(out) == ["big"] and (out / "big").read_bytes() == b"old"


def test_leftover_temporaries_are_reclaimed(tmp_path, monkeypatch):
    """Where a file cannot go without a name, its temporary name is locked:
    one found unlocked is a dead process's, removed and reused; a locked one
    is a live one's and stays."""
    monkeypatch.setattr(zqwin32._extract, "_create_unnamed", lambda dirfd: None)
    archive = make_archive(tmp_path / "l.zq", {"a": b"1", "b": b"2"})
    out = tmp_path / "out"
    out.mkdir()
    dead = out / f".zq-{os.getpid()}-0.tmp"
    dead.write_bytes(b"left by a killed extract")
    live = out / f".zq-{os.getpid()}-1.tmp"
    live.write_bytes(b"in use")
    with open(live, "rb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        with zqwin32.open(archive) as a:
            a.extract(out)
        assert listing(out) == [live.name, "a", "b"]
    assert live.read_bytes() == b"in use"
