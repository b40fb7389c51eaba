"""Small C++ drivers compiled by the tests from the core's own sources, for what the module does
not show: the readers of the memory sources on fake trees, the XML reader on text still arriving."""

import os
import shutil
import subprocess

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def source(*parts):
    return os.path.join(ROOT, *parts)


def build(tmp_path_factory, name, sources):
    """The program `name` compiled from `sources`; the test skips where there is no compiler or the
    core's sources are not beside the tests (an installed package tested on its own)."""
    compiler = shutil.which(os.environ.get("CXX", "c++"))
    if compiler is None:
        pytest.skip("no C++ compiler to build the driver with")
    if not all(os.path.exists(p) for p in sources):
        pytest.skip("the core's sources are not beside the tests")
    program = tmp_path_factory.mktemp("driver") / name
    subprocess.run([compiler, "-std=c++20", "-O1", "-Wall", "-Wextra", "-Werror", "-I", source("core", "src"),
                    *sources, "-o", str(program)], check=True, timeout=300)
    return str(program)
