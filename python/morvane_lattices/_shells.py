"""Unit-cell bonds from geometry: neighbour shells by distance, and bonds given as real-space
vectors, each solved to an exact integer cell offset."""

from __future__ import annotations

import math
import operator
from collections.abc import Iterable
from itertools import product
from typing import TYPE_CHECKING, SupportsIndex

import numpy as np
import numpy.typing as npt

if TYPE_CHECKING:
    from ._lattice import CellBonds, Lattice, Vector

# Distances closer than this, relative to the nearest-neighbour distance, are one shell.
SHELL_TOLERANCE = 1e-9


def _pairs(lattice: Lattice, reach: int) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.int64],
                                                  npt.NDArray[np.int64], npt.NDArray[np.int64]]:
    """Every pair (site s of cell 0, site t of cell o) with |o_i| <= reach, each unordered pair
    once: s < t, or s = t with the first non-zero component of o positive. Returns distances,
    sources, targets and offsets."""
    d, n = lattice.dimension, lattice.num_sublattices
    matrix = lattice.matrix()
    frac = lattice.fractional_positions()
    offsets = np.array(list(product(range(-reach, reach + 1), repeat=d)), dtype=np.int64).reshape(-1, d)
    s, t = np.triu_indices(n)
    o = np.repeat(offsets, len(s), axis=0)
    ss = np.tile(s, len(offsets))
    tt = np.tile(t, len(offsets))
    keep = ss < tt
    if d:
        nonzero = o != 0
        first = np.argmax(nonzero, axis=1)
        positive = nonzero.any(axis=1) & (o[np.arange(len(o)), first] > 0)
        keep |= (ss == tt) & positive
    o, ss, tt = o[keep], ss[keep], tt[keep]
    separation = o + frac[tt] - frac[ss]
    distance = np.linalg.norm(separation @ matrix.T, axis=1) if d else np.zeros(len(o))
    return distance, ss.astype(np.int64), tt.astype(np.int64), o


def _reach_needed(lattice: Lattice, radius: float) -> int:
    """Cell offsets a pair at most `radius` apart can have: the fractional separation is M^-1 v,
    so its component i is at most |row i of M^-1|·radius, and the two fractional positions add
    less than 1."""
    inverse = np.linalg.inv(lattice.matrix())
    return int(math.ceil(float(np.max(np.linalg.norm(inverse, axis=1))) * radius * (1 + 1e-9))) + 1


def shell_bonds(lattice: Lattice, orders: int) -> tuple[list[float], CellBonds]:
    """The distances of the first `orders` shells and all bonds to them, sorted by order, source,
    target and offset."""
    from ._lattice import CellBonds

    d = lattice.dimension
    reach = 1
    while True:
        distance, s, t, o = _pairs(lattice, reach)
        shells: list[float] = []
        for r in np.unique(distance[distance > 0]):
            if shells and r - shells[-1] <= SHELL_TOLERANCE * shells[0]:
                continue
            if len(shells) == orders:
                break
            shells.append(float(r))
        needed = _reach_needed(lattice, shells[-1]) if len(shells) == orders else 2 * reach
        if needed <= reach:
            break
        reach = needed
    tolerance = SHELL_TOLERANCE * shells[0]
    order = np.full(len(distance), -1, dtype=np.int64)
    for k, r in enumerate(shells):
        order[np.abs(distance - r) <= tolerance] = k
    keep = order >= 0
    order, s, t, o = order[keep], s[keep], t[keep], o[keep]
    keys = [o[:, i] for i in reversed(range(d))] + [t, s, order]
    idx = np.lexsort(keys) if len(order) else np.arange(0)
    return shells, CellBonds(s[idx], t[idx], o[idx].reshape(-1, d), order[idx].astype(np.int32))


def cell_bonds(lattice: Lattice, max_order: SupportsIndex, vectors: Iterable[Vector]) -> CellBonds:
    from ._lattice import CellBonds

    if isinstance(max_order, bool):
        raise TypeError("max_order must be an int, not bool")
    orders = operator.index(max_order)
    if orders < 1:
        raise ValueError(f"max_order must be at least 1 (1 nearest neighbours only, 2 with next-nearest, "
                         f"...), got {orders}")
    _, shells = shell_bonds(lattice, orders)
    extra = list(vectors)
    if not extra:
        return shells
    raise NotImplementedError("bonds by vector")
    return CellBonds(shells.source, shells.target, shells.offset, shells.bond_type)
