"""The kagome build in a fresh process: through the lattice value (shell search included), or the
direct construction from a basis and a unit cell made beforehand.
`child_lattice_build_cold.py value|direct LENGTH` prints seconds."""

from __future__ import annotations

import sys
import time
from collections.abc import Callable

import morvane
import morvane_lattices as ml


def main(what: str, length: int) -> None:
    lattice = ml.Lattice.standard("kagome")
    P = morvane.Boundary.Periodic
    run: Callable[[], object]
    if what == "value":
        run = lambda: lattice.build((length, length))
    else:
        basis, cell = ml.basis("kagome"), ml.unitcell("kagome")
        run = lambda: morvane.Graph.from_basis_unitcell_extent(basis, cell, [length, length], [P, P])
    start = time.perf_counter()
    result = run()
    print(time.perf_counter() - start)
    del result


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
