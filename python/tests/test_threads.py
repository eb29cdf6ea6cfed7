"""One Archive or Writer shared by threads: the library's instances are not
for two threads at once, so the package holds each one's lock."""

import os
import random
import threading
import time

import zqwin32
from conftest import make_archive

THREADS = 8


def contents():
    rng = random.Random(7)
    out = {}
    for i in range(40):
        if i % 3 == 0:
            out[f"noise{i}"] = os.urandom(rng.randrange(1, 20000))  # stored
        else:
            out[f"text{i}"] = b"".join(b"%d line of entry %d\n" % (j, i) for j in range(rng.randrange(1, 3000)))
    return out


def run_threads(work):
    errors = []

    def guarded(index):
        try:
            work(index)
        except BaseException as e:  # reported by the main thread
            errors.append(e)

    threads = [threading.Thread(target=guarded, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    return threads, errors


def test_eight_threads_read_one_archive(tmp_path):
    expected = contents()
    with zqwin32.open(make_archive(tmp_path / "t.zq", expected)) as a:
        names = list(expected)

        def work(index):
            rng = random.Random(index)
            for _ in range(3):
                rng.shuffle(names_copy := list(names))
                for name in names_copy:
                    assert a.read(name) == expected[name], name
                    assert name in a
                assert a.testzip() is None

        threads, errors = run_threads(work)
        for t in threads:
            t.join()
    assert errors == []


def test_eight_threads_stream_from_one_archive(tmp_path):
    """Streams of one Archive read by turns from several threads: each
    stream gives its entry whole."""
    expected = contents()
    with zqwin32.open(make_archive(tmp_path / "s.zq", expected)) as a:
        names = list(expected)

        def work(index):
            rng = random.Random(index)
            for name in rng.sample(names, 10):
                with a.open(name) as f:
                    parts = iter(lambda: f.read(rng.randrange(1, 5000)), b"")
                    assert b"".join(parts) == expected[name], name

        threads, errors = run_threads(work)
        for t in threads:
            t.join()
    assert errors == []


def test_close_while_threads_read(tmp_path):
    expected = contents()
    a = zqwin32.open(make_archive(tmp_path / "t.zq", expected))
    names = list(expected)
    reads = []

    def work(index):
        rng = random.Random(index)
        while True:
            name = rng.choice(names)
            try:
                data = a.read(name)
            except ValueError:  # closed: the only way a read may end
                return
            assert data == expected[name], name
            reads.append(name)

    threads, errors = run_threads(work)
    while len(reads) < 50 and not errors:
        time.sleep(0.001)
    a.close()
    for t in threads:
        t.join()
    assert errors == [] and a.closed


def test_eight_threads_add_to_one_writer(tmp_path):
    expected = contents()
    path = tmp_path / "w.zq"
    with zqwin32.create(path) as w:
        items = list(expected.items())

        def work(index):
            for name, data in items[index::THREADS]:
                entry = w.writestr(name, data)
                assert entry.original_size == len(data)

        threads, errors = run_threads(work)
        for t in threads:
            t.join()
        assert errors == []
    with zqwin32.open(path) as a:
        assert sorted(a.namelist()) == sorted(expected)
        assert all(a.read(e) == expected[e.name] for e in a)
