import io
import os
import threading

import pytest

import zqwin32

TEXT = b"the program is free software; you can redistribute it\n" * 300
NOISE = os.urandom(5000)  # grows under LZW: the writer falls back to stored


def read_all(source):
    with zqwin32.open(source) as a:
        return {e.name: a.read(e) for e in a}


def test_bytes_paths_and_file_objects(tmp_path):
    on_disk = tmp_path / "Disk.TXT"
    on_disk.write_bytes(TEXT)
    noise_file = tmp_path / "noise.bin"
    noise_file.write_bytes(NOISE)
    target = tmp_path / "all.zq"
    with zqwin32.create(target) as w:
        memory = w.add("memory", bytearray(TEXT))
        w.add(None, os.fspath(on_disk))  # named after the path's last component
        w.add("pathlike", on_disk)
        with open(noise_file, "rb") as f:  # a descriptor, read from offset 0
            stored = w.add("fd-noise", f)
            assert f.tell() == len(NOISE)
        tail = io.BytesIO(b"skip" + NOISE)
        tail.seek(4)  # callbacks from here; the expansion rewinds to here
        w.add("source-noise", tail)
        w.add("empty", b"")
    assert memory.method == 18 and memory.original_size == len(TEXT) and memory.stored_size < len(TEXT)
    assert stored.method == 0 and stored.stored_size == len(NOISE)
    assert read_all(target) == {
        "memory": TEXT,
        "disk.txt": TEXT,  # readers of this writer's archives see A-Z lowered
        "pathlike": TEXT,
        "fd-noise": NOISE,
        "source-noise": NOISE,
        "empty": b"",
    }


def test_every_way_of_opening(tmp_path):
    target = tmp_path / "a.zq"
    with zqwin32.create(target) as w:
        w.add("x", TEXT)
    raw = target.read_bytes()
    expected = {"x": TEXT}
    assert read_all(os.fspath(target)) == expected
    assert read_all(raw) == expected
    assert read_all(bytearray(raw)) == expected
    assert read_all(memoryview(raw)) == expected
    assert read_all(io.BytesIO(b"junk before the archive" + raw)) == expected
    with open(target, "rb") as f:
        assert read_all(f) == expected
        assert not f.closed  # the caller's file stays open


def test_archive_into_a_file_object_is_cut_after_the_archive():
    out = io.BytesIO(b"x" * 100000)  # longer than the archive: the rest goes
    with zqwin32.create(out) as w:
        w.add("t", TEXT)
    assert len(out.getvalue()) < 100000
    assert read_all(out.getvalue()) == {"t": TEXT}


def test_failed_add_leaves_the_writer_usable(tmp_path):
    target = tmp_path / "w.zq"
    with zqwin32.create(target) as w:
        with pytest.raises(zqwin32.Error) as too_long:
            w.add("n" * 33, b"data")
        with pytest.raises(zqwin32.Error) as missing:
            w.add("m", tmp_path / "missing")
        w.add("kept", b"data")
    assert too_long.value.code == 36  # ENAMETOOLONG
    assert missing.value.code == 2  # ENOENT
    assert read_all(target) == {"kept": b"data"}


def test_a_nul_in_a_name_or_path_is_refused(tmp_path, monkeypatch):
    """The library reads names and paths up to a NUL: one holding a NUL
    would open, write or name something else."""
    monkeypatch.chdir(tmp_path)
    (tmp_path / "src").write_bytes(TEXT)
    target = tmp_path / "n.zq"
    with zqwin32.create(target, any_name=True) as w:
        for call in (lambda: w.add("a\0b", b"data"), lambda: w.add(b"a\0b", io.BytesIO(b"data")),
                     lambda: w.add("c", "src\0x"), lambda: zqwin32.create("x.zq\0y")):
            with pytest.raises(ValueError):
                call()
        w.add("kept", b"data")
    assert sorted(os.listdir(tmp_path)) == ["n.zq", "src"]
    descriptors = os.listdir("/proc/self/fd") if os.path.isdir("/proc/self/fd") else None
    with pytest.raises(ValueError):
        zqwin32.open("n.zq\0y")
    if descriptors is not None:  # nothing was opened and left open
        assert len(os.listdir("/proc/self/fd")) == len(descriptors)
    assert read_all(target) == {"kept": b"data"}


def test_source_exception_is_the_cause(tmp_path):
    class Broken(io.RawIOBase):
        def readable(self):
            return True

        def readinto(self, b):
            raise ValueError("disk on fire")

    with zqwin32.create(tmp_path / "b.zq") as w:
        with pytest.raises(zqwin32.Error) as err:
            w.add("b", Broken())
    assert isinstance(err.value.__cause__, ValueError)


@pytest.mark.parametrize("memory_limit", [zqwin32._writer.SPOOL_MEMORY_LIMIT, 1000])
def test_pipe_of_incompressible_data(tmp_path, monkeypatch, memory_limit):
    """A pipe cannot rewind: its bytes are spooled (in memory, or past the
    limit in a temporary file) so that the fall back to stored works."""
    monkeypatch.setattr(zqwin32._writer, "SPOOL_MEMORY_LIMIT", memory_limit)
    noise = os.urandom(200000)
    read_end, write_end = os.pipe()

    def feed():
        with os.fdopen(write_end, "wb") as f:
            f.write(noise)

    feeder = threading.Thread(target=feed)
    feeder.start()
    with os.fdopen(read_end, "rb") as pipe, zqwin32.create(tmp_path / "p.zq") as w:
        entry = w.add("piped", pipe)
    feeder.join()
    assert entry.method == 0 and entry.original_size == len(noise)
    assert read_all(tmp_path / "p.zq") == {"piped": noise}


def test_writestr_write_and_open_modes(tmp_path):
    (tmp_path / "notes.txt").write_bytes(TEXT)
    with zqwin32.open(tmp_path / "m.zq", "w") as w:
        assert isinstance(w, zqwin32.Writer)
        w.writestr("unicode", "gr\u00fc\u00dfe\n")
        w.writestr(b"bytes", NOISE)
        w.write(tmp_path / "notes.txt")
        w.write(os.fspath(tmp_path / "notes.txt"), arcname="renamed")
        assert repr(w).startswith("<zqwin32.Writer ") and "4 entries" in repr(w)
    assert read_all(tmp_path / "m.zq") == {
        "unicode": "gr\u00fc\u00dfe\n".encode(), "bytes": NOISE, "notes.txt": TEXT, "renamed": TEXT}
    with pytest.raises(ValueError):
        zqwin32.open(tmp_path / "m.zq", "x")
