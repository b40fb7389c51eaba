"""Fresh morvane objects for a standard lattice, by name: thin calls over its lattice value."""

from __future__ import annotations

from collections.abc import Iterable
from typing import SupportsIndex

from morvane import Basis, Graph, Unitcell

from ._box import BoundaryLike, ExtentLike, box
from ._entries import check_name, check_order, entry
from ._lattice import Lattice


def basis(name: str) -> Basis:
    """The basis of lattice `name` (its vectors are the matrix columns)."""
    return Lattice.standard(check_name(name)).basis()


def unitcell(name: str, max_order: SupportsIndex = 1) -> Unitcell:
    """The unit cell of lattice `name` with the bonds of the first `max_order` neighbour shells:
    1 nearest neighbours only (bond type 0), 2 also next-nearest (type 1), 3 also third (type 2).
    Site types are sublattices."""
    e = entry(name)
    return Lattice.standard(name).unitcell(check_order(e, max_order))


def graph(name: str, extent: ExtentLike, boundary: BoundaryLike | Iterable[BoundaryLike] = "periodic",
          max_order: SupportsIndex = 1) -> Graph:
    """Lattice `name` over `extent` cells (one int for every direction, or one per direction),
    with `boundary` "periodic" or "open" (or a Boundary, or one per direction) and the bonds of
    the first `max_order` neighbour shells."""
    e = entry(name)
    b = box(e, extent, boundary)
    return Lattice.standard(name).graph(b.extent, b.boundary, check_order(e, max_order))
