"""Unit-cell bonds from geometry: neighbour shells by distance, and bonds given as real-space
vectors, each solved to an exact integer cell offset.

Site s of cell o stands at M·(o + f_s), M the basis matrix (columns a_i) and f_s the fractional
position of sublattice s. A pair (s in cell 0, t in cell o) is a bond s -> t with offset o.
"""

from __future__ import annotations

import functools
import math
import operator
from collections.abc import Iterable
from typing import TYPE_CHECKING, SupportsIndex

import numpy as np
import numpy.typing as npt

if TYPE_CHECKING:
    from ._lattice import CellBonds, Lattice, Vector

# Distances closer than this, relative to the nearest-neighbour distance, are one shell.
SHELL_TOLERANCE = 1e-9
# A bond given by vector must end this close to a site, relative to the nearest-neighbour distance:
# loose enough for displacements typed with a few digits less than double precision (sqrt(3)/2 as
# 0.8660254), far below any distance between two sites.
VECTOR_TOLERANCE = 1e-6
# Limits of a shell request: the bonds it makes per unit cell, and the candidate pairs searched.
MAX_CELL_BONDS = 10 ** 6
MAX_CANDIDATES = 5 * 10 ** 6

_INT32 = (-2 ** 31, 2 ** 31 - 1)


def _offsets(reach: tuple[int, ...]) -> npt.NDArray[np.int64]:
    """Every integer vector o with |o_i| <= reach[i], as rows."""
    axes = [np.arange(-r, r + 1, dtype=np.int64) for r in reach]
    if not axes:
        return np.zeros((1, 0), dtype=np.int64)
    grid = np.meshgrid(*axes, indexing="ij")
    return np.stack([g.ravel() for g in grid], axis=1)


def _pairs(matrix: npt.NDArray[np.float64], frac: npt.NDArray[np.float64], reach: tuple[int, ...]
           ) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.int64], npt.NDArray[np.int64], npt.NDArray[np.int64]]:
    """Every pair (site s of cell 0, site t of cell o) with |o_i| <= reach[i], each unordered pair
    once: s < t, or s = t with the first non-zero component of o positive (so no site is paired
    with itself). Returns distances, sources, targets and offsets."""
    n, d = frac.shape
    offsets = _offsets(reach)
    s, t = np.triu_indices(n)
    count = len(offsets) * len(s)
    if count > MAX_CANDIDATES:
        raise ValueError(f"the neighbour search would compare {count} pairs of sites (cells up to {list(reach)} "
                         f"apart), more than the limit of {MAX_CANDIDATES}: ask for fewer shells, or use a "
                         "less elongated basis")
    o = np.repeat(offsets, len(s), axis=0)
    ss = np.tile(s, len(offsets)).astype(np.int64)
    tt = np.tile(t, len(offsets)).astype(np.int64)
    keep = ss < tt
    if d:
        nonzero = o != 0
        first = np.argmax(nonzero, axis=1)
        keep |= (ss == tt) & nonzero.any(axis=1) & (o[np.arange(len(o)), first] > 0)
    o, ss, tt = o[keep], ss[keep], tt[keep]
    separation = (o + frac[tt] - frac[ss]) @ matrix.T
    distance = np.sqrt(np.einsum("ij,ij->i", separation, separation))
    return distance, ss, tt, o


def _reach(inverse_row_norms: npt.NDArray[np.float64], radius: float) -> tuple[int, ...]:
    """Cell offsets wide enough for every pair at most `radius` apart, per direction.

    A pair at real-space separation v has cell offset o = M^-1 v - (f_t - f_s). By Cauchy-Schwarz
    |(M^-1 v)_i| <= |row i of M^-1|·|v|, whatever the angles between the basis vectors, and
    |f_t,i - f_s,i| < 1 since both lie in [0, 1); so the integer |o_i| < |row i|·radius + 1, that
    is |o_i| <= floor(|row i|·radius) + 1 at most (the slack 1e-8 covers rounding and the shell
    tolerance)."""
    return tuple(int(math.floor(float(x) * radius * (1 + 1e-8))) + 1 for x in inverse_row_norms)


def _group(distance: npt.NDArray[np.float64], orders: int) -> list[float]:
    """The `orders` smallest distinct distances (fewer when there are fewer), those within the
    tolerance of a shell's smallest distance counted as that shell."""
    # sorted, then repeats dropped (np.unique would import more of NumPy on its first call)
    values = np.sort(distance[distance > 0])
    if len(values):
        values = values[np.concatenate(([True], values[1:] > values[:-1]))]
    shells: list[float] = []
    if not len(values):
        return shells
    tolerance = SHELL_TOLERANCE * float(values[0])
    start = 0
    while len(shells) < orders and start < len(values):
        r = float(values[start])
        shells.append(r)
        start = int(np.searchsorted(values, r + tolerance, side="right"))
    return shells


@functools.lru_cache(maxsize=256)
def _shell_search(rows: tuple[tuple[float, ...], ...], positions: tuple[tuple[float, ...], ...],
                  orders: int) -> tuple[tuple[float, ...], tuple[npt.NDArray[np.int64], ...]]:
    d, n = len(rows), len(positions)
    matrix = np.array(rows, dtype=np.float64).reshape(d, d)
    frac = np.array(positions, dtype=np.float64).reshape(n, d)
    norms = np.linalg.norm(np.linalg.inv(matrix), axis=1) if d else np.zeros(0)
    if d == 0:
        raise ValueError("a 0-dimensional lattice has no neighbours at any distance: give no shells")
    # Grow the box until it covers the k-th shell radius found in it. The box's distances are a
    # subset of the lattice's, so its k-th shell is at least the lattice's; once the box holds
    # every pair up to that radius (see _reach), the first k shells of the box are the lattice's.
    if orders > MAX_CELL_BONDS:   # every shell holds at least one bond
        raise ValueError(f"{orders} neighbour shells make at least {orders} bonds per unit cell, more than the "
                         f"limit of {MAX_CELL_BONDS}: ask for fewer shells")
    reach = (1,) * d
    while True:
        distance, s, t, o = _pairs(matrix, frac, reach)
        shells = _group(distance, orders)
        # The box holds every pair up to the radius it covers; those within the first shells are
        # bonds for sure, so too many of them refuse the request before the box grows further.
        covered = min((r - 1) / x for r, x in zip(reach, norms)) / (1 + 1e-7)
        inside = [r for r in shells if r <= covered]
        if inside and int(np.count_nonzero(distance <= inside[-1] * (1 + SHELL_TOLERANCE))) > MAX_CELL_BONDS:
            raise ValueError(f"{orders} neighbour shells make more than {MAX_CELL_BONDS} bonds per unit cell, the "
                             "limit: ask for fewer shells")
        if len(shells) == orders:
            needed = _reach(norms, shells[-1] * (1 + 2 * SHELL_TOLERANCE))
            if all(a <= b for a, b in zip(needed, reach)):
                break
            reach = tuple(max(a, b) for a, b in zip(needed, reach))
        else:
            reach = tuple(2 * r for r in reach)
    tolerance = SHELL_TOLERANCE * shells[0]
    edges = np.array(shells)
    order = np.searchsorted(edges + tolerance, distance, side="left")
    keep = order < orders
    keep[keep] = np.abs(distance[keep] - edges[order[keep]]) <= tolerance
    order, s, t, o = order[keep], s[keep], t[keep], o[keep]
    if len(order) > MAX_CELL_BONDS:
        raise ValueError(f"{orders} neighbour shells make {len(order)} bonds per unit cell, more than the limit "
                         f"of {MAX_CELL_BONDS}: ask for fewer shells")
    keys = [o[:, i] for i in reversed(range(d))] + [t, s, order]
    idx = np.lexsort(keys)
    arrays = (s[idx], t[idx], np.ascontiguousarray(o[idx]).reshape(-1, d), order[idx])
    for a in arrays:
        a.setflags(write=False)
    return tuple(shells), arrays


def shell_bonds(lattice: Lattice, orders: int) -> tuple[list[float], CellBonds]:
    """The distances of the first `orders` shells and all bonds to them, sorted by order, source,
    target and offset."""
    from ._lattice import CellBonds

    shells, (s, t, o, order) = _shell_search(lattice.rows, lattice.positions, orders)
    return list(shells), CellBonds(s, t, o, order.astype(np.int32))


def nearest_distance(lattice: Lattice) -> float:
    """The smallest distance between two sites of the lattice."""
    return _shell_search(lattice.rows, lattice.positions, 1)[0][0]


def _index(value: object, what: str) -> int:
    if isinstance(value, bool):
        raise TypeError(f"{what} must be an int, not bool")
    return operator.index(value)  # type: ignore[arg-type]


def _vector_bonds(lattice: Lattice, vectors: list[Vector]
                  ) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.int64], npt.NDArray[np.int64], npt.NDArray[np.int32]]:
    d, n = lattice.dimension, lattice.num_sublattices
    matrix = lattice.matrix()
    inverse = np.linalg.inv(matrix)
    frac = lattice.fractional_positions()
    nearest = nearest_distance(lattice)
    source = np.empty(len(vectors), dtype=np.int64)
    target = np.empty(len(vectors), dtype=np.int64)
    bond_type = np.empty(len(vectors), dtype=np.int32)
    displacement = np.empty((len(vectors), d), dtype=np.float64)
    for k, item in enumerate(vectors):
        if not isinstance(item, tuple | list) or len(item) != 4:
            raise TypeError(f"vector {k} must be a (source sublattice, target sublattice, displacement, bond type) "
                            f"tuple, got {item!r}")
        a, b = _index(item[0], "a source sublattice"), _index(item[1], "a target sublattice")
        for which, s in (("source", a), ("target", b)):
            if not 0 <= s < n:
                raise ValueError(f"vector {k}: {which} sublattice {s} does not exist; the lattice has sublattices "
                                 f"0 to {n - 1}")
        v = [float(x) for x in item[2]]
        if len(v) != d:
            raise ValueError(f"vector {k}: the lattice is {d}-dimensional, so a displacement needs {d} values, "
                             f"got {len(v)}")
        if not all(math.isfinite(x) for x in v):
            raise ValueError(f"vector {k}: the displacement {v} must be finite")
        t = _index(item[3], "a bond type")
        if not _INT32[0] <= t <= _INT32[1]:
            raise ValueError(f"vector {k}: bond type {t} does not fit a 32-bit signed int")
        source[k], target[k], bond_type[k] = a, b, t
        displacement[k] = v
    # Offset o = M^-1 v - (f_t - f_s): integral where a site of sublattice t stands at the end.
    exact = displacement @ inverse.T - (frac[target] - frac[source])
    offset = np.rint(exact)
    miss = np.linalg.norm((exact - offset) @ matrix.T, axis=1)
    bad = np.flatnonzero(miss > VECTOR_TOLERANCE * nearest)
    if len(bad):
        k = int(bad[0])
        raise ValueError(f"vector {k}: no site stands at displacement {displacement[k].tolist()} from sublattice "
                         f"{int(source[k])} (within {VECTOR_TOLERANCE:g} of the nearest-neighbour distance "
                         f"{nearest:.6g}); the nearest sites there are "
                         + _nearest_sites(lattice, int(source[k]), displacement[k], nearest))
    if np.any(np.abs(offset) > 2 ** 62):
        raise ValueError("a displacement is too long: its cell offset does not fit a 64-bit int")
    offset_int = offset.astype(np.int64).reshape(-1, d)
    zero = (source == target) & ~offset_int.any(axis=1)
    if zero.any():
        k = int(np.flatnonzero(zero)[0])
        raise ValueError(f"vector {k}: displacement {displacement[k].tolist()} joins a site to itself; a bond needs "
                         "two distinct sites")
    return source, target, offset_int, bond_type


def _nearest_sites(lattice: Lattice, source: int, displacement: npt.NDArray[np.float64], nearest: float,
                   count: int = 3) -> str:
    """The `count` sites nearest to the end point of a displacement from sublattice `source` of
    cell 0, as (target sublattice, displacement) items."""
    d, n = lattice.dimension, lattice.num_sublattices
    matrix = lattice.matrix()
    inverse = np.linalg.inv(matrix)
    frac = lattice.fractional_positions()
    point = frac[source] + inverse @ displacement   # fractional end point
    norms = np.linalg.norm(inverse, axis=1)
    # Every sublattice has a site within the cell diagonal of any point; the box around the point
    # reaching that far (as in _reach) holds the nearest sites of every sublattice.
    radius = float(np.sum(np.linalg.norm(matrix, axis=0)))
    reach = _reach(norms, radius)
    offsets = _offsets(reach) + np.floor(point).astype(np.int64)
    where = (offsets[:, None, :] + frac[None, :, :]).reshape(-1, d)
    gap = np.linalg.norm((where - point) @ matrix.T, axis=1)
    best = np.argsort(gap, kind="stable")[:count]
    items = []
    for i in best.tolist():
        t = i % n
        vector = matrix @ (where[i] - frac[source])
        items.append(f"(target sublattice {t}, displacement [{', '.join(f'{x:.6g}' for x in vector)}])")
    return ", ".join(items)


def _pair_keys(source: npt.NDArray[np.int64], target: npt.NDArray[np.int64], offset: npt.NDArray[np.int64]
               ) -> npt.NDArray[np.int64]:
    """Each bond as the unordered pair it joins, in one orientation: the bond s -> t at o is the
    bond t -> s at -o; keep the one with s < t, or with s = t and o lexicographically positive."""
    flip = source > target
    same = source == target
    if offset.shape[1]:
        nonzero = offset != 0
        first = np.argmax(nonzero, axis=1)
        flip |= same & (offset[np.arange(len(offset)), first] < 0)
    s = np.where(flip, target, source)
    t = np.where(flip, source, target)
    o = np.where(flip[:, None], -offset, offset)
    return np.column_stack([s, t, o])


def cell_bonds(lattice: Lattice, max_order: SupportsIndex, vectors: Iterable[Vector]) -> CellBonds:
    from ._lattice import CellBonds

    orders = _index(max_order, "max_order")
    extra = list(vectors)
    if orders < 0 or (orders == 0 and not extra):
        raise ValueError(f"max_order must be at least 1 (1 nearest neighbours only, 2 with next-nearest, ...), "
                         f"or 0 together with bonds given by vector, got {orders}")
    if orders > 0:
        _, shells = shell_bonds(lattice, orders)
    else:
        d = lattice.dimension
        empty = np.zeros(0, dtype=np.int64)
        shells = CellBonds(empty, empty, np.zeros((0, d), dtype=np.int64), np.zeros(0, dtype=np.int32))
    if not extra:
        return shells
    s, t, o, kind = _vector_bonds(lattice, extra)
    source = np.concatenate([shells.source, s])
    target = np.concatenate([shells.target, t])
    offset = np.concatenate([shells.offset, o]).reshape(-1, lattice.dimension)
    bond_type = np.concatenate([shells.bond_type, kind])
    # The same pair of sites twice would make parallel bonds in every cell, doubling a coupling
    # without a word; a pair is given once, as a shell bond or by one vector.
    keys = _pair_keys(source, target, offset)
    by_key = np.lexsort(keys.T[::-1])
    ordered = keys[by_key]
    repeated = np.flatnonzero((ordered[1:] == ordered[:-1]).all(axis=1))
    if len(repeated):
        twice = ordered[repeated[0]]
        ks = np.flatnonzero((keys == twice).all(axis=1))
        given = [f"shell {int(bond_type[k]) + 1}" if k < len(shells) else f"vector {k - len(shells)}"
                 for k in ks.tolist()]
        raise ValueError(f"{' and '.join(given)} join the same pair of sites (sublattice {int(twice[0])} of a cell "
                         f"and sublattice {int(twice[1])} of the cell at offset {twice[2:].tolist()}); give each pair "
                         "once, as a shell or by one vector")
    return CellBonds(source, target, offset, bond_type)
