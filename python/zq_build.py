"""The package's own build backend (PEP 517 and PEP 660).

It needs nothing beyond the standard library, so that `pip install ./python`
works offline, with or without build isolation: no package index is asked
for setuptools or wheel.

A wheel carries the shared library beside the Python modules, where the
package looks first, so that `import zqwin32` needs no environment variable:
- a library already standing in zqwin32/ (libzqwin32.so.1, zqwin32.dll, a
  prebuilt copy put there by hand) is taken as it is;
- else, when the C sources are at hand (the project tree one level up, or
  native/ of an sdist) and cmake is on PATH, the library alone is built with
  CMake in a scratch directory (tools, tests, benchmarks and install rules
  off) and packed;
- else the wheel holds the Python modules only, and the library is looked
  for at run time (ZQWIN32_LIBRARY, then the system's), as before.
The config setting "library" chooses among these: "auto" (the default),
"build" (fail when it cannot be built) or "none" (Python modules only):
    pip install --config-settings library=build ./python
"""

import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = "zqwin32"

# The library's file names, the one the package loads first on each
# platform (the same lists as zqwin32/_native.py's).
_LIBRARY_FILES = {
    "darwin": ["libzqwin32.1.dylib", "libzqwin32.dylib"],
    "win32": ["zqwin32.dll"],
}
_ELF_LIBRARY_FILES = ["libzqwin32.so.1", "libzqwin32.so"]

# What of the project tree the library's build needs, packed into an sdist
# under native/ so that a wheel built from the sdist can build it too.
_NATIVE_PARTS = ["CMakeLists.txt", "LICENSE", "cmake", "include", "src"]


def _library_files():
    return _LIBRARY_FILES.get(sys.platform, _ELF_LIBRARY_FILES)


def _project():
    """The plain string values of pyproject.toml's [project] table, with
    the licence's text ("license = {text = ...}") and the classifiers."""
    with open(os.path.join(HERE, "pyproject.toml"), encoding="utf-8") as f:
        text = f.read()
    table = re.search(r"^\[project\]\n(.*?)(?=^\[|\Z)", text, re.S | re.M).group(1)
    values = dict(re.findall(r'^([\w-]+)\s*=\s*"([^"]*)"', table, re.M))
    licence = re.search(r'^license\s*=\s*\{\s*text\s*=\s*"([^"]*)"\s*\}', table, re.M)
    values["license"] = licence.group(1) if licence else ""
    classifiers = re.search(r"^classifiers\s*=\s*\[(.*?)\]", table, re.S | re.M)
    values["classifiers"] = re.findall(r'"([^"]*)"', classifiers.group(1)) if classifiers else []
    return values


def _licence_file():
    """The licence text: the project's at the top of the tree, or the copy
    an sdist carries."""
    for path in (os.path.join(HERE, "native", "LICENSE"), os.path.join(os.path.dirname(HERE), "LICENSE")):
        if os.path.isfile(path):
            return path
    return None


def _metadata():
    p = _project()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {p['name']}",
        f"Version: {p['version']}",
        f"Summary: {p.get('description', '')}",
        f"Requires-Python: {p.get('requires-python', '>=3.8')}",
    ]
    if p["license"]:
        lines.append(f"License: {p['license']}")
    lines += [f"Classifier: {c}" for c in p["classifiers"]]
    lines += ["Description-Content-Type: text/markdown", ""]
    readme = os.path.join(HERE, "README.md")
    body = open(readme, encoding="utf-8").read() if os.path.exists(readme) else ""
    return "\n".join(lines) + "\n" + body


def _sources():
    folder = os.path.join(HERE, PACKAGE)
    return sorted(f"{PACKAGE}/{name}" for name in os.listdir(folder)
                  if name.endswith(".py") or name == "py.typed")


def _native_root():
    """The directory of the CMake project that builds the library, or None."""
    for root in (os.path.join(HERE, "native"), os.path.dirname(HERE)):
        listing = os.path.join(root, "CMakeLists.txt")
        if os.path.isfile(listing):
            with open(listing, encoding="utf-8") as f:
                if re.search(r"^project\(zqwin32\b", f.read(), re.M):
                    return root
    return None


def _log(message):
    print(f"zq_build: {message}", file=sys.stderr, flush=True)


def _build_library(root):
    """Builds the shared library of the CMake project at root; returns its
    file name and bytes, or raises RuntimeError with CMake's output."""
    scratch = tempfile.mkdtemp(prefix="zqwin32-build-")
    try:
        build = os.path.join(scratch, "build")
        configure = ["cmake", "-S", root, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DZQ_BUILD_TOOLS=OFF", "-DZQ_BUILD_TESTS=OFF", "-DZQ_BUILD_BENCH=OFF",
                     "-DZQ_INSTALL=OFF"]
        jobs = str(min(os.cpu_count() or 1, 8))
        steps = [configure,
                 ["cmake", "--build", build, "--config", "Release", "--target", "zqwin32", "-j", jobs]]
        for step in steps:
            _log(" ".join(step))
            done = subprocess.run(step, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if done.returncode != 0:
                output = done.stdout.decode(errors="replace")
                raise RuntimeError(f"{' '.join(step)} failed ({done.returncode}):\n{output[-4000:]}")
        # The library lands in the build directory's top (a multi-config
        # generator adds the configuration's folder); the file name the
        # package loads is a link to the versioned file, which is what is
        # read and packed under the loaded name.
        for folder in (build, os.path.join(build, "Release")):
            for name in _library_files():
                path = os.path.join(folder, name)
                if os.path.isfile(path):
                    with open(path, "rb") as f:
                        return name, f.read()
        raise RuntimeError(f"the build made none of {', '.join(_library_files())} in {build}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def _library(config_settings):
    """(file name, bytes) of the library to pack into the wheel, or None."""
    mode = (config_settings or {}).get("library", "auto")
    if mode not in ("auto", "build", "none"):
        raise ValueError(f"config setting library={mode!r}: use auto, build or none")
    if mode == "none":
        return None
    if mode == "auto":
        for name in _library_files():
            path = os.path.join(HERE, PACKAGE, name)
            if os.path.isfile(path):
                _log(f"packing the library already in {path}")
                with open(path, "rb") as f:
                    return name, f.read()
    root = _native_root()
    why = None
    if root is None:
        why = "the C sources are not here"
    elif shutil.which("cmake") is None:
        why = "cmake is not on PATH"
    else:
        try:
            return _build_library(root)
        except RuntimeError as e:
            why = str(e)
    if mode == "build":
        raise RuntimeError(f"the library could not be built: {why}")
    _log(f"the wheel holds the Python modules only ({why}); the library is then looked for "
         "at run time (ZQWIN32_LIBRARY, or the system's)")
    return None


def _platform_tag():
    return re.sub(r"[^A-Za-z0-9]", "_", sysconfig.get_platform())


def _wheel(directory, files, platform_specific=False):
    """Writes a wheel of files ({archive name: bytes}); one that carries the
    library is for this platform only."""
    p = _project()
    dist_info = f"{p['name']}-{p['version']}.dist-info"
    files = dict(files)
    tag = f"py3-none-{_platform_tag()}" if platform_specific else "py3-none-any"
    files[f"{dist_info}/METADATA"] = _metadata().encode()
    files[f"{dist_info}/WHEEL"] = (
        f"Wheel-Version: 1.0\nGenerator: zq_build\nRoot-Is-Purelib: {str(not platform_specific).lower()}\n"
        f"Tag: {tag}\n"
    ).encode()
    licence = _licence_file()
    if licence:
        with open(licence, "rb") as f:
            files[f"{dist_info}/LICENSE"] = f.read()
    record = []
    for name, data in files.items():
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        record.append(f"{name},sha256={digest},{len(data)}")
    record.append(f"{dist_info}/RECORD,,")
    files[f"{dist_info}/RECORD"] = ("\n".join(record) + "\n").encode()
    wheel_name = f"{p['name']}-{p['version']}-{tag}.whl"
    with zipfile.ZipFile(os.path.join(directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            # A fixed time stamp: the same sources give the same wheel.
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            executable = name.endswith((".so", ".so.1", ".dylib", ".dll"))
            info.external_attr = (0o755 if executable else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return wheel_name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    files = {}
    for name in _sources():
        with open(os.path.join(HERE, name), "rb") as f:
            files[name] = f.read()
    library = _library(config_settings)
    if library:
        files[f"{PACKAGE}/{library[0]}"] = library[1]
    return _wheel(wheel_directory, files, platform_specific=library is not None)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # A path entry that points at this folder: edits take effect at once.
    # The library is not built here: put a copy in zqwin32/ or set
    # ZQWIN32_LIBRARY.
    return _wheel(wheel_directory, {f"{PACKAGE}.pth": (HERE + "\n").encode()})


def _native_members(root):
    """(path, name under native/) of the files the library's build needs."""
    for part in _NATIVE_PARTS:
        path = os.path.join(root, part)
        if os.path.isfile(path):
            yield path, part
        for folder, dirs, names in os.walk(path):
            dirs.sort()
            for name in sorted(names):
                full = os.path.join(folder, name)
                yield full, os.path.relpath(full, root).replace(os.sep, "/")


def build_sdist(sdist_directory, config_settings=None):
    p = _project()
    base = f"{p['name']}-{p['version']}"
    name = f"{base}.tar.gz"
    members = [(os.path.join(HERE, m), m) for m in ["pyproject.toml", "README.md", "zq_build.py"] + _sources()]
    root = _native_root()
    if root:
        members += [(path, f"native/{part}") for path, part in _native_members(root)]
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for path, member in members:
            if os.path.exists(path):
                tar.add(path, arcname=f"{base}/{member}", recursive=False)
        pkg_info = _metadata().encode()
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        info.size = len(pkg_info)
        tar.addfile(info, io.BytesIO(pkg_info))
    return name
