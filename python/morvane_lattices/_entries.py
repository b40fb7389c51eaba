"""The shipped document of standard lattices, read once per lattice with morvane's own readers."""

from __future__ import annotations

import functools
import math
import operator
from dataclasses import dataclass
from pathlib import Path
from typing import SupportsIndex

import morvane

NAMES = ("chain", "square", "triangular", "honeycomb", "kagome", "lieb",
         "simple_cubic", "bcc", "fcc", "diamond", "pyrochlore")

DOCUMENT = Path(__file__).resolve().with_name("standard_lattices.xml")


@dataclass(frozen=True)
class Bond:
    source: int
    target: int
    offset: tuple[int, ...]
    order: int  # the bond type: 0 nearest neighbours, 1 next-nearest, ...


@dataclass(frozen=True)
class Entry:
    """One lattice as plain immutable values, from which fresh morvane objects are made."""

    name: str
    rows: tuple[tuple[float, ...], ...]  # the basis matrix row by row; its columns are the vectors
    inverse_rows: tuple[tuple[float, ...], ...]
    coordinates: tuple[tuple[float, ...], ...]  # fractional, one per sublattice
    site_types: tuple[int, ...]
    bonds: tuple[Bond, ...]
    orders: int  # neighbour orders shipped: bond types 0 … orders - 1
    nearest_distance: float

    @property
    def dimension(self) -> int:
        return len(self.rows)

    @property
    def num_sublattices(self) -> int:
        return len(self.coordinates)

    def position(self, cell: tuple[float, ...]) -> tuple[float, ...]:
        """Real-space point M·cell of a fractional position."""
        return tuple(math.fsum(m * c for m, c in zip(row, cell)) for row in self.rows)


def check_name(name: str) -> str:
    if not isinstance(name, str):
        raise TypeError(f"lattice name must be a str, not {type(name).__name__}")
    if name not in NAMES:
        raise ValueError(f"unknown lattice {name!r}; the standard lattices are: {', '.join(NAMES)}")
    return name


@functools.lru_cache(maxsize=None)
def _load(name: str) -> Entry:
    import numpy as np

    basis = morvane.read_basis_from_file(DOCUMENT, name)
    cell = morvane.read_unitcell_from_file(DOCUMENT, name)
    rows = tuple(tuple(row) for row in basis.matrix_list())
    coordinates = tuple(tuple(cell.coordinate(s)) for s in range(cell.num_sites))
    bonds = tuple(Bond(cell.bond_source(k), cell.bond_target(k), tuple(cell.bond_offset(k)),
                       cell.bond_type(k)) for k in range(cell.num_bonds))
    inverse = np.linalg.inv(np.array(rows, dtype=np.float64))
    return Entry(
        name=name,
        rows=rows,
        inverse_rows=tuple(tuple(float(x) for x in row) for row in inverse),
        coordinates=coordinates,
        site_types=tuple(cell.site_type(s) for s in range(cell.num_sites)),
        bonds=bonds,
        orders=max(b.order for b in bonds) + 1,
        nearest_distance=min(_length(rows, coordinates, b) for b in bonds if b.order == 0),
    )


def _length(rows: tuple[tuple[float, ...], ...], coordinates: tuple[tuple[float, ...], ...],
            bond: Bond) -> float:
    separation = [o + t - s for o, s, t in zip(bond.offset, coordinates[bond.source],
                                                 coordinates[bond.target])]
    return math.hypot(*(math.fsum(m * c for m, c in zip(row, separation)) for row in rows))


def entry(name: str) -> Entry:
    return _load(check_name(name))


def check_order(e: Entry, max_order: SupportsIndex) -> int:
    if isinstance(max_order, bool):
        raise TypeError("max_order must be an int, not bool")
    max_order = operator.index(max_order)
    if not 1 <= max_order <= e.orders:
        choices = ", ".join(str(k) for k in range(1, e.orders + 1))
        raise ValueError(f"max_order {max_order} is not shipped for {e.name!r}; choose one of {choices} "
                         "(1 nearest neighbours only, 2 with next-nearest, 3 with third)")
    return max_order


def tolerance_limit(e: Entry) -> float:
    """Largest useful tolerance of a position lookup: below half the nearest-neighbour distance
    at most one site is that close, and below 1 / (2 |row of M^-1|) rounding the fractional
    position finds that site's cell."""
    widest = max(math.hypot(*row) for row in e.inverse_rows)
    return min(e.nearest_distance / 2, 1 / (2 * widest))
