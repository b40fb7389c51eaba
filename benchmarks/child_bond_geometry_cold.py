"""The first bond-geometry call in a fresh process, after the square lattice is built: ours, or
the baseline pass over the edges (a new (bonds, 2) array, edges + 1).
`child_bond_geometry_cold.py displacements|windings|numpy LENGTH BOUNDARY` prints seconds."""

from __future__ import annotations

import sys
import time
from collections.abc import Callable

import morvane_lattices as ml


def main(what: str, length: int, boundary: str) -> None:
    b = ml.Lattice.standard("square").build((length, length), boundary)
    ends = b.graph.edges()
    runs: dict[str, Callable[[], object]] = {"displacements": b.displacements, "windings": b.windings,
                                             "numpy": lambda: ends + 1}
    run = runs[what]
    start = time.perf_counter()
    result = run()
    print(time.perf_counter() - start)
    del result


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), sys.argv[3])
