"""The C++ baselines of benchmarks/peers, compiled at benchmark time into shared libraries and
loaded through ctypes, so that they are timed in the same process and by the same timer as ours.

Each library is built with `g++ -O2` once per source and compiler and kept in a cache directory
(MORVANE_BENCH_CACHE, else a directory under the system's temporary one). Nothing here is part of
the package: where a compiler or a header is missing, load() says why instead."""

from __future__ import annotations

import ctypes
import hashlib
import os
import shutil
import subprocess
import tempfile
from collections.abc import Callable

PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers")

# Per source: the headers it needs (with the Debian package that ships them) and the link flags.
NEEDS: dict[str, tuple[list[tuple[str, str]], list[str]]] = {
    "pugixml_read": ([("pugixml.hpp", "libpugixml-dev"), ("fast_float/fast_float.h", "libfast-float-dev")],
                     ["-lpugixml"]),
    "to_chars_write": ([], []),
}


def cache_dir() -> str:
    path = os.environ.get("MORVANE_BENCH_CACHE") or os.path.join(tempfile.gettempdir(),
                                                                 f"morvane-bench-peers-{os.getuid()}")
    os.makedirs(path, exist_ok=True)
    return path


def header_present(header: str) -> bool:
    """Whether g++ finds `header` (asks the compiler for its search path)."""
    done = subprocess.run(["g++", "-E", "-x", "c++", "-"], input=f"#include <{header}>\n", capture_output=True,
                          text=True)
    return done.returncode == 0


def load(name: str) -> ctypes.CDLL | str:
    """The library built from peers/`name`.cpp, or the reason it cannot be had here."""
    compiler = shutil.which("g++")
    if compiler is None:
        return "g++ not found"
    headers, link = NEEDS[name]
    missing = [package for header, package in headers if not header_present(header)]
    if missing:
        return f"{' and '.join(missing)} not installed (apt-get install {' '.join(missing)})"
    source = os.path.join(PEERS, f"{name}.cpp")
    # Keyed by the compiler and the preprocessed source, so that a new header rebuilds it too.
    key = hashlib.sha256(subprocess.run([compiler, "--version"], capture_output=True).stdout)
    key.update(subprocess.run([compiler, "-E", "-std=c++17", source], capture_output=True).stdout)
    library = os.path.join(cache_dir(), f"{name}-{key.hexdigest()[:16]}.so")
    if not os.path.exists(library):
        partial = f"{library}.{os.getpid()}.tmp"
        done = subprocess.run([compiler, "-O2", "-std=c++17", "-shared", "-fPIC", source, *link, "-o", partial],
                              capture_output=True, text=True)
        if done.returncode != 0:
            lines = done.stderr.strip().splitlines()
            return f"g++ failed on peers/{name}.cpp: {lines[0] if lines else done.returncode}"
        os.replace(partial, library)
    return ctypes.CDLL(library)


def pugixml() -> ctypes.CDLL | str:
    lib = load("pugixml_read")
    if isinstance(lib, str):
        return lib
    lib.pugixml_parse.restype = ctypes.c_void_p
    lib.pugixml_parse.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    lib.pugixml_free.restype = None
    lib.pugixml_free.argtypes = [ctypes.c_void_p]
    lib.pugixml_read_graph.restype = ctypes.c_void_p
    lib.pugixml_read_graph.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_char_p]
    lib.pugixml_graph_free.restype = None
    lib.pugixml_graph_free.argtypes = [ctypes.c_void_p]
    lib.pugixml_graph_summary.restype = None
    lib.pugixml_graph_summary.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint64),
                                          ctypes.POINTER(ctypes.c_uint64), ctypes.POINTER(ctypes.c_double),
                                          ctypes.POINTER(ctypes.c_uint64)]
    return lib


def to_chars() -> ctypes.CDLL | str:
    lib = load("to_chars_write")
    if isinstance(lib, str):
        return lib
    lib.to_chars_write_graph.restype = ctypes.c_void_p
    lib.to_chars_write_graph.argtypes = [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_uint64, ctypes.c_void_p,
                                         ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_void_p,
                                         ctypes.POINTER(ctypes.c_size_t)]
    lib.to_chars_free.restype = None
    lib.to_chars_free.argtypes = [ctypes.c_void_p]
    return lib


class Owned:
    """A pointer from one of the libraries, released by `free` when dropped (outside the timing,
    like the results of our functions)."""

    def __init__(self, pointer: int | None, free: Callable[[int], object], size: int = 0) -> None:
        self.pointer = pointer or 0
        self.size = size
        self._free = free
        if not pointer:
            raise RuntimeError("the baseline failed on the document")

    def __del__(self) -> None:
        if self.pointer:
            self._free(self.pointer)
