"""Where the package looks for the library on each platform: that
platform's file names only, a copy beside the package first, then the
names alone for the dynamic loader's search, then find_library; a set
ZQWIN32_LIBRARY is the only place."""

import os

import pytest

from zqwin32 import _native

BESIDE = ["zqwin32.dll", "libzqwin32.so.1", "libzqwin32.dylib"]


@pytest.mark.parametrize(
    "platform, beside, expected",
    [
        ("win32", BESIDE, ["zqwin32.dll"]),
        ("win32", [], []),
        ("linux", BESIDE, ["libzqwin32.so.1"]),
        ("freebsd14", ["libzqwin32.so"], ["libzqwin32.so"]),
        ("darwin", BESIDE, ["libzqwin32.dylib"]),
    ],
)
def test_candidates_of_each_platform(tmp_path, platform, beside, expected):
    for name in beside:
        (tmp_path / name).write_bytes(b"")
    names, from_env = _native._candidates(platform, str(tmp_path), {})
    assert not from_env
    files = _native.library_files(platform)
    assert names == [os.path.join(str(tmp_path), f) for f in expected] + files + [_native._find_library]


def test_the_named_library_is_the_only_place(tmp_path):
    (tmp_path / "zqwin32.dll").write_bytes(b"")
    named = {"ZQWIN32_LIBRARY": r"C:\libs\zqwin32.dll"}
    assert _native._candidates("win32", str(tmp_path), named) == ([r"C:\libs\zqwin32.dll"], True)
