"""The README's Python example runs as it stands."""

import os
import re

from conftest import ROOT


def readme_example():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text.split("## Using it from Python", 1)[1].split("\n## ", 1)[0]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def crc16_mcrf4xx(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc


def test_readme_example(tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    exec(compile(readme_example(), "README.md", "exec"), {})
    out = capsys.readouterr().out.splitlines()
    assert len(out) == 5
    assert out[0] == "hello.txt 13 13 0 %d" % crc16_mcrf4xx(b"Hello, world\n")
    assert out[1].startswith("__init__.py ")
    assert out[2] == "more.txt 12 12 0 %d" % crc16_mcrf4xx(b"added later\n")
    assert out[3:] == ["3 True", "2 No such file or directory"]
    assert sorted(os.listdir(tmp_path / "demo-out")) == ["hello.txt", "more.txt"]
    assert (tmp_path / "demo-out" / "hello.txt").read_bytes() == b"Hello, world\n"
