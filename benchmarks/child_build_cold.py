"""A fresh process's first build of a lattice, or NumPy's first fill of the bytes that lattice held
in the old 64-bit layout: `child_build_cold.py ours|numpy square|honeycomb LENGTH` prints seconds."""

from __future__ import annotations

import sys
import time
from typing import Any

import numpy as np

from lattice_builders import build_lattice


def old_layout_fill(sites: int, bonds: int) -> list[np.ndarray[Any, Any]]:
    """The arrays NumPy fills in the warm rows, at the old 64-bit layout."""
    out = []
    for shape, dtype in (((sites, 2), np.float64), (sites, np.int32), (sites + 1, np.uint64),
                         ((bonds, 2), np.uint64), (bonds, np.int32), ((2 * bonds, 2), np.uint64)):
        a = np.empty(shape, dtype=dtype)
        a.fill(1)
        out.append(a)
    return out


def main(what: str, kind: str, length: int) -> None:
    if kind == "square":
        sites, bonds = length * length, 2 * length * length
    else:
        sites, bonds = 2 * length * length, 3 * length * length
    build = build_lattice(kind, length)
    run = build if what == "ours" else (lambda: old_layout_fill(sites, bonds))
    start = time.perf_counter()
    result = run()
    print(time.perf_counter() - start)
    del result


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
