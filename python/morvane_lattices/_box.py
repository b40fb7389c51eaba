"""The extent and the boundary kinds of a box of cells, checked against a lattice."""

from __future__ import annotations

import operator
from collections.abc import Iterable, Sequence
from dataclasses import dataclass
from typing import SupportsIndex, TypeAlias

from morvane import Boundary

from ._entries import Entry

BoundaryLike: TypeAlias = str | Boundary
""""periodic", "open" or a morvane.Boundary."""

ExtentLike: TypeAlias = SupportsIndex | Iterable[SupportsIndex]

_BOUNDARIES = {"periodic": Boundary.Periodic, "open": Boundary.Open}


@dataclass(frozen=True)
class Box:
    extent: tuple[int, ...]
    boundary: tuple[Boundary, ...]

    def cell_index(self, cell: Sequence[int], what: str) -> int:
        """Number of a cell, direction 0 fastest; periodic directions wrap, open ones refuse."""
        index = 0
        stride = 1
        for i, (x, e, b) in enumerate(zip(cell, self.extent, self.boundary)):
            if not 0 <= x < e:
                if b != Boundary.Periodic:
                    raise ValueError(f"{what} lies outside the open extent: cell component {i} is {x}, "
                                     f"valid 0 to {e - 1}")
                x %= e
            index += x * stride
            stride *= e
        return index


def _one_boundary(value: object) -> Boundary:
    if isinstance(value, Boundary):
        return value
    if isinstance(value, str) and value in _BOUNDARIES:
        return _BOUNDARIES[value]
    raise ValueError(f"unknown boundary {value!r}; choose 'periodic', 'open', Boundary.Periodic or "
                     "Boundary.Open, one for all directions or a sequence with one per direction")


def box(e: Entry, extent: ExtentLike, boundary: BoundaryLike | Iterable[BoundaryLike]) -> Box:
    return box_of(e.dimension, extent, boundary, repr(e.name))


def box_of(d: int, extent: ExtentLike, boundary: BoundaryLike | Iterable[BoundaryLike],
           what: str = "the lattice") -> Box:
    if isinstance(extent, Iterable):   # a list, a tuple, a NumPy array
        values = tuple(operator.index(x) for x in extent)
        if len(values) != d:
            raise ValueError(f"{what} is {d}-dimensional: extent needs {d} values (one per direction) "
                             f"or a single int for all, got {len(values)}")
    else:
        values = (operator.index(extent),) * d
    if any(x < 1 for x in values):
        raise ValueError(f"extent values must be at least 1, got {list(values)}")
    if isinstance(boundary, (str, Boundary)):
        kinds = (_one_boundary(boundary),) * d
    elif isinstance(boundary, Iterable):
        kinds = tuple(_one_boundary(b) for b in boundary)
        if len(kinds) != d:
            raise ValueError(f"{what} is {d}-dimensional: boundary needs {d} values (one per direction) "
                             f"or a single one for all, got {len(kinds)}")
    else:
        kinds = (_one_boundary(boundary),)
    return Box(values, kinds)


def integers(values: Iterable[SupportsIndex], e: Entry, what: str) -> tuple[int, ...]:
    result = tuple(operator.index(x) for x in values)
    if len(result) != e.dimension:
        raise ValueError(f"{e.name!r} is {e.dimension}-dimensional: {what} needs {e.dimension} values, "
                         f"got {len(result)}")
    return result
