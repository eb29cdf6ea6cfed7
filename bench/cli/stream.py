#!/usr/bin/env python3
"""An archive read from a pipe by zq: the peak resident size and the file
system writes of each reading command, for pipes of growing length, so
that memory that grows with the input shows. Each input is an archive of a
text file and a random one, followed by SIZE bytes of zeros (a stream that
goes on after the archive, as /dev/zero does), or the zeros alone.

  stream.py ZQ [SIZE_MB ...]     (default: 64 512 2048)

Prints, per command and size: the wall time, the rate at which the pipe
was read, zq's peak RSS and its file system outputs (of /usr/bin/time),
and checks that zq's temporary directory stayed empty. Everything is
written in a new directory under ${TMPDIR:-/tmp}.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

CHUNK = 1 << 20


def run(zq, args, prefix, zeros, work, tmp):
    """Runs zq ARGS fed prefix then zeros bytes of zeros through a pipe:
    (wall seconds, peak RSS in KB, file system outputs, exit status)."""
    env = dict(os.environ, TMPDIR=tmp)
    # zq runs under /usr/bin/time, whose figures are zq's own: the peak of a
    # process forked from this one would count this interpreter's pages.
    figures = os.path.join(work, "figures")
    start = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-o", figures, "-f", "%M %O %x", zq] + args, cwd=work,
                            env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    block = bytes(CHUNK)
    try:
        proc.stdin.write(prefix)
        left = zeros
        while left > 0:
            proc.stdin.write(block if left >= CHUNK else block[:left])
            left -= CHUNK
        proc.stdin.close()
    except BrokenPipeError:
        pass
    proc.wait()
    wall = time.perf_counter() - start
    with open(figures) as f:
        rss, written, status = f.read().split()[-3:]
    return wall, int(rss), int(written), int(status)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    zq = os.path.realpath(sys.argv[1])
    sizes = [int(s) for s in sys.argv[2:]] or [64, 512, 2048]
    work = tempfile.mkdtemp(prefix="zq-bench-stream.", dir=os.environ.get("TMPDIR", "/tmp"))
    try:
        tmp = os.path.join(work, "tmp")
        os.mkdir(tmp)
        rnd = random.Random(1)
        with open(os.path.join(work, "text.txt"), "w") as f:
            f.writelines(f"line {i} of the text {'x' * (i % 50)}\n" for i in range(200000))
        with open(os.path.join(work, "noise.bin"), "wb") as f:
            f.write(bytes(rnd.randrange(256) for _ in range(300000)))
        subprocess.run([zq, "-q", "create", "a.zq", "text.txt", "noise.bin"], cwd=work, check=True)
        with open(os.path.join(work, "a.zq"), "rb") as f:
            archive = f.read()
        commands = [
            ("test -", ["test", "-"]),
            ("test -j 4 -", ["test", "-j", "4", "-"]),
            ("list -", ["list", "-"]),
            ("extract -", ["x", "-f", "-C", "out", "-"]),
            ("cat - text.txt", ["cat", "-", "text.txt"]),
        ]
        os.mkdir(os.path.join(work, "out"))
        print(f"archive {len(archive)} bytes, then zeros; zq {zq}")
        for label, prefix in (("archive + zeros", archive), ("zeros alone", b"")):
            for name, args in commands:
                if not prefix and name == "cat - text.txt":
                    continue
                for mb in sizes:
                    wall, rss, written, status = run(zq, args, prefix, mb * CHUNK, work, tmp)
                    left = os.listdir(tmp)
                    rate = (len(prefix) + mb * CHUNK) / wall / CHUNK
                    print(f"{label:16s} {name:16s} {mb:6d} MB  {wall:7.2f} s  {rate:7.0f} MB/s  "
                          f"peak RSS {rss:7d} KB  blocks written {written:6d}  exit {status}"
                          f"{'  LEFT IN TMPDIR: ' + ' '.join(left) if left else ''}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
