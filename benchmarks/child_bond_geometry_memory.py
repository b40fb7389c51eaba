"""Peak memory of one bond-geometry call beyond the square lattice already built, against the
bytes of its result: `child_bond_geometry_memory.py displacements|windings|peierls_phases LENGTH
BOUNDARY` prints the growth and the result's bytes."""

from __future__ import annotations

import sys
from collections.abc import Callable
from typing import Any

import numpy as np

import morvane_lattices as ml

from peak_memory import begin, peak


def main(what: str, length: int, boundary: str) -> None:
    b = ml.Lattice.standard("square").build((length, length), boundary)
    calls: dict[str, Callable[[], np.ndarray[Any, Any]]] = {
        "displacements": b.displacements, "windings": b.windings, "peierls_phases": lambda: b.peierls_phases(0.0)}
    call = calls[what]
    before = begin()
    result = call()
    print(peak() - before, result.nbytes)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), sys.argv[3])
