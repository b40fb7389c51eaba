"""The first unitcell(max_order=3) in a fresh process, the shell search's first NumPy calls
included: `child_shells_cold.py ROWS SITES` (Python literals of the basis rows and the sites)
prints seconds."""

from __future__ import annotations

import ast
import sys
import time

import morvane_lattices as ml


def main(rows: list[list[float]], sites: list[list[float]]) -> None:
    lattice = ml.Lattice(rows, sites)
    start = time.perf_counter()
    cell = lattice.unitcell(max_order=3)
    print(time.perf_counter() - start)
    del cell


if __name__ == "__main__":
    main(ast.literal_eval(sys.argv[1]), ast.literal_eval(sys.argv[2]))
