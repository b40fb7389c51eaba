"""Fresh morvane objects for a standard lattice."""

from __future__ import annotations

from collections.abc import Iterable
from typing import SupportsIndex

from morvane import Basis, Graph, Unitcell

from ._box import BoundaryLike, ExtentLike, box
from ._entries import check_order, entry


def basis(name: str) -> Basis:
    """The basis of lattice `name` (its vectors are the matrix columns)."""
    return Basis([list(row) for row in entry(name).rows])


def unitcell(name: str, max_order: SupportsIndex = 1) -> Unitcell:
    """The unit cell of lattice `name` with the bonds of the first `max_order` neighbour shells:
    1 nearest neighbours only (bond type 0), 2 also next-nearest (type 1), 3 also third (type 2).
    Site types are sublattices."""
    e = entry(name)
    order = check_order(e, max_order)
    cell = Unitcell(e.dimension)
    for coordinate, site_type in zip(e.coordinates, e.site_types):
        cell.add_site(list(coordinate), site_type=site_type)
    for bond in e.bonds:
        if bond.order < order:
            cell.add_bond(bond.source, bond.target, list(bond.offset), bond_type=bond.order)
    return cell


def graph(name: str, extent: ExtentLike, boundary: BoundaryLike | Iterable[BoundaryLike] = "periodic",
          max_order: SupportsIndex = 1) -> Graph:
    """Lattice `name` over `extent` cells (one int for every direction, or one per direction),
    with `boundary` "periodic" or "open" (or a Boundary, or one per direction) and the bonds of
    the first `max_order` neighbour shells."""
    e = entry(name)
    b = box(e, extent, boundary)
    cell = unitcell(name, max_order)
    return Graph.from_basis_unitcell_extent(basis(name), cell, list(b.extent), list(b.boundary))
