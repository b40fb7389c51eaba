"""Shared helper: run a snippet in a fresh interpreter that imports the same morvane build."""

import os
import subprocess
import sys
import textwrap

import pytest

import morvane
from morvane import Graph, Unitcell

MODULE_DIR = os.path.dirname(os.path.abspath(morvane.__file__))


def _run(code, memory_limit=None, timeout=120):
    """Runs `code` in a new interpreter, optionally under an address-space limit in bytes.

    The snippet reports failure by raising (a non-zero exit status) and success by finishing;
    the completed process is returned so that callers can look at its output.
    """
    prelude = ""
    # Address-space limits cannot coexist with the sanitizer's shadow memory; the sanitized run
    # relies on the storage guard refusing before allocating, which it checks all the same.
    if memory_limit is not None and not os.environ.get("MORVANE_SANITIZED"):
        prelude = ("import resource\n"
                   f"resource.setrlimit(resource.RLIMIT_AS, ({memory_limit}, {memory_limit}))\n")
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (MODULE_DIR, env.get("PYTHONPATH")) if p)
    proc = subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)],
                          capture_output=True, text=True, env=env, timeout=timeout)
    assert proc.returncode == 0, f"exit {proc.returncode}\nstdout:\n{proc.stdout}\nstderr:\n{proc.stderr}"
    return proc


@pytest.fixture
def run_in_subprocess():
    return _run


@pytest.fixture
def graph():
    """Two sites of a plane joined by one bond."""
    g = Graph(2)
    g.add_site([0.0, 0.0])
    g.add_site([1.0, 0.0])
    g.add_bond(0, 1)
    return g


@pytest.fixture
def cell():
    """A two-dimensional unit cell with one site at the origin."""
    u = Unitcell(2)
    u.add_site([0.0, 0.0])
    return u
