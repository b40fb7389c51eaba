"""Site numbers by arithmetic on the cell-major numbering: site s of cell c is c·n + s, the cells
numbered with direction 0 fastest, as the lattice constructor numbers them."""

from __future__ import annotations

import math
import operator
from collections.abc import Iterable
from typing import SupportsFloat, SupportsIndex

from ._box import BoundaryLike, ExtentLike, box, integers
from ._entries import entry, tolerance_limit


def site_index(name: str, extent: ExtentLike, cell: Iterable[SupportsIndex], sublattice: SupportsIndex,
               boundary: BoundaryLike | Iterable[BoundaryLike] = "periodic") -> int:
    """Index of sublattice `sublattice` in cell `cell` = (x0, x1, …) of `graph(name, extent,
    boundary)`. On a periodic direction the cell component wraps around (-1 is the last cell);
    on an open one a component outside 0 … extent - 1 raises ValueError."""
    e = entry(name)
    b = box(e, extent, boundary)
    x = integers(cell, e, "cell")
    s = operator.index(sublattice)
    if not 0 <= s < e.num_sublattices:
        raise ValueError(f"{name!r} has sublattices 0 to {e.num_sublattices - 1}, got {s}")
    return b.cell_index(x, f"cell {list(x)}") * e.num_sublattices + s


def site_at(name: str, extent: ExtentLike, position: Iterable[SupportsFloat],
            boundary: BoundaryLike | Iterable[BoundaryLike] = "periodic", tolerance: float = 1e-6) -> int:
    """Index of the site of `graph(name, extent, boundary)` within `tolerance` of the real-space
    point `position`, or ValueError when there is none. On a periodic direction a point outside
    the box finds the periodic image inside it, so a site's coordinate plus a bond vector finds
    the neighbour across the boundary; on an open direction it finds nothing."""
    e = entry(name)
    b = box(e, extent, boundary)
    p = tuple(float(v) for v in position)
    if len(p) != e.dimension:
        raise ValueError(f"{name!r} is {e.dimension}-dimensional: position needs {e.dimension} values, "
                         f"got {len(p)}")
    limit = tolerance_limit(e)
    tolerance = float(tolerance)
    if not 0 < tolerance < limit:
        raise ValueError(f"tolerance must be positive and below {limit:.6g} for {name!r}, got {tolerance}")
    missing = ValueError(f"no site of {name!r} within {tolerance} of position {list(p)}")
    if not all(math.isfinite(v) for v in p):
        raise missing
    # Fractional position M^-1 p; within the tolerance of site s of cell x it is x + f_s up to
    # less than 1/2 per component, so rounding gives x.
    fractional = [math.fsum(m * v for m, v in zip(row, p)) for row in e.inverse_rows]
    for s, f in enumerate(e.coordinates):
        u = [c - fs for c, fs in zip(fractional, f)]
        x = [round(c) for c in u]
        miss = e.position(tuple(c - xi for c, xi in zip(u, x)))
        if math.hypot(*miss) <= tolerance:
            return b.cell_index(x, f"position {list(p)}") * e.num_sublattices + s
    raise missing
