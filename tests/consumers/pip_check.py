"""Run by pip_install.cmake with the fresh virtual environment's python,
from outside the source tree and without ZQWIN32_LIBRARY: the package must
load the library that its install put beside it, and write and read an
archive with it."""

import importlib.metadata
import os
import subprocess
import sys

import zqwin32
from zqwin32 import _native

package = os.path.dirname(os.path.abspath(zqwin32.__file__))
assert package.startswith(os.path.abspath(sys.prefix)), f"zqwin32 imported from {package}, not the venv"
loaded = os.path.abspath(_native.lib()._name)
assert os.path.dirname(loaded) == package, f"loaded {loaded}, not the copy in {package}"

entries = {"hello.txt": b"Hello, world\n", "data.bin": bytes(range(256)) * 64}
with zqwin32.create("installed.zq") as writer:
    for name, data in entries.items():
        writer.add(name, data)
with zqwin32.open("installed.zq") as archive:
    names = [entry.name for entry in archive]
    assert sorted(names) == sorted(entries), names
    for name, data in entries.items():
        got = archive.read(name)
        assert got == data, f"{name}: read {len(got)} bytes, not the {len(data)} written"

meta = importlib.metadata.metadata("zqwin32")
assert meta["License"] == "MIT", meta["License"]
licence = [f for f in importlib.metadata.files("zqwin32") if f.name == "LICENSE"]
assert licence and "MIT License" in licence[0].read_text(), "no licence file in the install"

# A library named in ZQWIN32_LIBRARY is the only one tried, so that a wrong
# value is not hidden behind the packaged copy.
missing = os.path.abspath("no-such-libzqwin32.so")
probe = ("import zqwin32\n"
         "try:\n    zqwin32.library_version()\nexcept OSError as e:\n    print(e)\n")
out = subprocess.run([sys.executable, "-c", probe], env=dict(os.environ, ZQWIN32_LIBRARY=missing),
                     stdout=subprocess.PIPE, check=True).stdout.decode()
assert missing in out and "could not be loaded" in out, out

print(f"loaded {loaded}; wrote and read {len(entries)} entries")
