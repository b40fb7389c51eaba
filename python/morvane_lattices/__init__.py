"""Standard lattices for morvane: chain, square, triangular, honeycomb, kagome, Lieb, simple
cubic, bcc, fcc, diamond and pyrochlore, with bonds up to third neighbours.

    import morvane_lattices as ml
    g = ml.graph("honeycomb", [100, 100])                 # periodic, nearest neighbours
    g2 = ml.graph("kagome", 10, "open", max_order=2)      # with next-nearest bonds (type 1)
    i = ml.site_index("honeycomb", [100, 100], (3, 7), 1) # sublattice 1 of cell (3, 7)
    j = ml.site_at("honeycomb", [100, 100], g.coordinate(i))

Site types are sublattices, bond types neighbour orders minus one (0 nearest). The lattices live
in a lattice document, `path()`, read with morvane's own readers.
"""

from __future__ import annotations

from pathlib import Path

from ._box import BoundaryLike, ExtentLike
from ._constructors import basis, graph, unitcell
from ._document import DocumentEntry, lattices_document
from ._entries import DOCUMENT, NAMES
from ._lattice import BuiltLattice, CellBonds, Lattice, Vector
from ._lookup import site_at, site_index
from ._symmetry import SymmetryOperations

__all__ = ["Lattice", "BuiltLattice", "CellBonds", "names", "path", "basis", "unitcell", "graph", "site_index", "site_at",
           "BoundaryLike", "ExtentLike", "DocumentEntry", "lattices_document", "Vector",
           "SymmetryOperations"]


def names() -> tuple[str, ...]:
    """The names of the standard lattices."""
    return NAMES


def path() -> Path:
    """The lattice document that holds them (a LATTICE and a UNITCELL entry per name)."""
    return DOCUMENT
