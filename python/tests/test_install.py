"""pip installs the package from the checkout without a package index."""

import os
import subprocess
import sys

import pytest

from conftest import ROOT, make_archive


def test_pip_install_offline(tmp_path):
    if subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True).returncode != 0:
        pytest.skip("pip is not installed for " + sys.executable)
    target = tmp_path / "site"
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("PYTHONPATH", None)
    subprocess.run([sys.executable, "-m", "pip", "install", "--no-deps", "--target", str(target),
                    os.path.join(ROOT, "python")], check=True, capture_output=True, env=env)
    archive = make_archive(tmp_path / "i.zq", {"x": b"installed"})
    check = "import sys, zqwin32; print(zqwin32.__file__); print(zqwin32.open(sys.argv[1]).read('x').decode())"
    out = subprocess.run([sys.executable, "-c", check, str(archive)], check=True, capture_output=True, text=True,
                         env=dict(env, PYTHONPATH=str(target)), cwd=tmp_path).stdout.split()
    assert out == [str(target / "zqwin32" / "__init__.py"), "installed"]
