"""The lattices the benchmarks build, in the timing process and in the child processes alike."""

from __future__ import annotations

import math
from collections.abc import Callable

from morvane import Basis, Boundary, Graph, Unitcell


def honeycomb(length: int, boundary: Boundary = Boundary.Periodic) -> Callable[[], Graph]:
    """A function building length x length cells of two sites (types 0 and 1), three bonds a cell;
    the basis and the cell are made once, outside what a timer measures."""
    basis = Basis([[1.0, 0.5], [0.0, math.sqrt(3) / 2]])
    cell = Unitcell(2)
    cell.add_site([0.0, 0.0])
    cell.add_site([1 / 3, 1 / 3], 1)
    for offset in ([0, 0], [-1, 0], [0, -1]):
        cell.add_bond(0, 1, offset)
    return lambda: Graph.from_basis_unitcell_extent(basis, cell, [length, length], [boundary, boundary])


def build_lattice(kind: str, length: int) -> Callable[[], Graph]:
    """The periodic square ("square") or honeycomb lattice of the given length."""
    if kind == "square":
        return lambda: Graph.simple(2, length)
    if kind == "honeycomb":
        return honeycomb(length)
    raise ValueError(f"unknown lattice {kind!r}")
