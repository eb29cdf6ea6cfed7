"""Shared helpers. The tests run against the library that ZQWIN32_LIBRARY
names (CTest sets it to the library of the same build) and, where they
compare with the C side, the zq tool that ZQ_TOOL names."""

import os
import subprocess

import pytest

import zqwin32

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SEEDS = os.path.join(ROOT, "fuzz", "seeds")


@pytest.fixture
def zq():
    """Runs the zq tool: zq(args...) -> CompletedProcess with bytes."""
    tool = os.environ.get("ZQ_TOOL")
    if not tool:
        pytest.skip("ZQ_TOOL does not name the zq tool")

    # A sanitizer runtime preloaded into the interpreter is not for zq,
    # which carries its own.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}

    def run(*args, check=True):
        return subprocess.run([tool, *map(os.fspath, args)], capture_output=True, check=check, env=env)

    return run


def make_archive(path, entries, any_name=False):
    """Writes entries ({name: bytes}) with the Python writer."""
    with zqwin32.create(path, any_name=any_name) as w:
        for name, data in entries.items():
            w.add(name, data)
    return path


def patch(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)
