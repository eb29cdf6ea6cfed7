"""Reading every entry of an archive of many small files by name, through
the Python package, against zipfile on a deflate level-1 zip of the same
files: both in one process, in alternating runs, the best of each kept.

    ZQWIN32_LIBRARY=build/libzqwin32.so PYTHONPATH=python \\
        python3 bench/python/read_by_name.py [DIRECTORY...] [--runs N]

The files are the regular files under the directories (default
/usr/include) whose names are unique ignoring case and at most 32 bytes,
each entry named after its file's last component.
"""

import argparse
import os
import shutil
import sys
import tempfile
import time
import zipfile

import zqwin32


def gather(directories):
    chosen = {}
    for top in directories:
        for folder, _, files in os.walk(top):
            for f in sorted(files):
                path = os.path.join(folder, f)
                key = f.lower()
                if len(f.encode()) <= 32 and key not in chosen and os.path.isfile(path) and not os.path.islink(path):
                    chosen[key] = path
    return [(os.path.basename(p), p) for _, p in sorted(chosen.items())]


def run(contents, work, runs):
    zq_path = os.path.join(work, "many.zq")
    zip_path = os.path.join(work, "many.zip")
    with zqwin32.create(zq_path) as w:
        for name, data in contents.items():
            w.writestr(name, data)
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for name, data in contents.items():
            z.writestr(name, data)
    names = list(contents)
    total = sum(map(len, contents.values()))

    def read_zq():
        with zqwin32.open(zq_path) as a:
            return sum(len(a.read(name)) for name in names)

    def read_zip():
        with zipfile.ZipFile(zip_path) as z:
            return sum(len(z.read(name)) for name in names)

    best = {"zq": float("inf"), "zip": float("inf")}
    for _ in range(runs):
        for label, fn in (("zq", read_zq), ("zip", read_zip)):
            start = time.perf_counter()
            assert fn() == total
            best[label] = min(best[label], time.perf_counter() - start)
    print(f"{len(names)} entries, {total} bytes; archive {os.path.getsize(zq_path)} bytes, "
          f"zip {os.path.getsize(zip_path)} bytes; best of {runs} alternating runs")
    print(f"zqwin32 read by name: {best['zq'] * 1000:.1f} ms")
    print(f"zipfile read by name: {best['zip'] * 1000:.1f} ms")
    print(f"zipfile time / zqwin32 time: {best['zip'] / best['zq']:.2f}x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directories", nargs="*", default=["/usr/include"])
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    files = gather(args.directories)
    contents = {name: open(path, "rb").read() for name, path in files}
    # A private directory under $TMPDIR, removed however the run ends.
    work = tempfile.mkdtemp(prefix="zq-bench-read.")
    try:
        run(contents, work, args.runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
