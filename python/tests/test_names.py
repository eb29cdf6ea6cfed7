"""Entry names through the package: the library's rule for a path's name
(the table of cases that the library's and zq's tests read too), and the
writer's refusals of names that extract would refuse, or that an earlier
entry has ignoring case, unless any_name is given."""
import os

import pytest

import zqwin32
from zqwin32 import _native

CASES = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "entry_name_cases.tsv")


def name_cases():
    with open(CASES, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f]
    return [tuple(line.split("\t", 1)) for line in lines if "\t" in line and not line.startswith("#")]


def names_a_file(path):
    """Whether the case's path can name a regular file relative to the
    working directory, as the table's callers that store files take it."""
    return bool(path) and not path.startswith("/") and not path.endswith("/") and \
        path.rsplit("/", 1)[-1] not in (".", "..")


def stored_names(path):
    """The names of the entry headers, case kept."""
    raw = open(path, "rb").read()
    names, at = [], 15
    while at + 48 <= len(raw):
        names.append(raw[at + 1:at + 1 + raw[at]].decode())
        at += 48 + int.from_bytes(raw[at + 44:at + 48], "little")
    return names


@pytest.mark.parametrize("path,name", name_cases())
def test_a_path_gives_the_librarys_name(tmp_path, monkeypatch, path, name):
    assert _native.entry_name_of(path) == name.encode()
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    if not names_a_file(path):
        return
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"x")
    for any_name in (False, True):
        refused = name == "" or (not any_name and zqwin32.unsafe_name_reason(name) is not None)
        # The path form names the entry in the library, the file object's
        # form in the package from the file's name: one rule either way.
        for form, add in (("path", lambda w: w.write(path)), ("file", lambda w: w.add(open(path, "rb")))):
            archive = tmp_path / f"{form}-{any_name}.zq"
            with zqwin32.create(archive, any_name=any_name) as w:
                if refused:
                    with pytest.raises(zqwin32.Error):
                        add(w)
                else:
                    add(w)
            assert stored_names(archive) == ([] if refused else [name]), (form, any_name)


@pytest.mark.parametrize("name,code", [
    ("..", zqwin32.ERR_NAME_DIRECTORY), (".", zqwin32.ERR_NAME_DIRECTORY), ("../x", zqwin32.ERR_NAME_SEPARATOR),
    ("a/b", zqwin32.ERR_NAME_SEPARATOR), ("a\\b", zqwin32.ERR_NAME_SEPARATOR), ("c:d", zqwin32.ERR_NAME_SEPARATOR),
    ("g\x01h", zqwin32.ERR_NAME_CONTROL), ("del\x7f", zqwin32.ERR_NAME_CONTROL),
])
def test_the_writer_refuses_what_extract_refuses(tmp_path, name, code):
    with zqwin32.create(tmp_path / "r.zq") as w:
        with pytest.raises(zqwin32.Error) as err:
            w.writestr(name, b"x")
        assert err.value.code == code and err.value.errno is None
        assert zqwin32.unsafe_name_reason(name) is not None
    with zqwin32.create(tmp_path / "any.zq", any_name=True) as w:
        w.writestr(name, b"x")
    assert stored_names(tmp_path / "any.zq") == [name]


def test_a_name_an_earlier_entry_has_is_refused(tmp_path):
    with zqwin32.create(tmp_path / "d.zq") as w:
        w.writestr("Read.ME", b"1")
        for again in ("Read.ME", "read.me", b"READ.ME"):
            with pytest.raises(zqwin32.Error) as err:
                w.writestr(again, b"2")
            assert err.value.code == zqwin32.ERR_NAME_TAKEN
        w.writestr("other", b"3")
    with zqwin32.open(tmp_path / "d.zq") as a:
        assert a.namelist() == ["read.me", "other"]


@pytest.mark.parametrize("name,why", [
    ("", "empty"), ("x\0y", "control"), ("a/\0", "separator"), ("..\0", "control"), ("fine", None),
    ("a" * 40, None),  # the length is not the reason's business
])
def test_unsafe_name_reason_follows_the_library(name, why):
    reason = zqwin32.unsafe_name_reason(name)
    assert (reason is None) if why is None else (why in reason), reason
