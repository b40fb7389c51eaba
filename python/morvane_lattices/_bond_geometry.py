"""The geometry of the bonds of a built lattice: where each bond was made, its displacement, how
often it winds around the periodic box, and the Peierls phases of a uniform magnetic field.

All of it is arithmetic on the construction's numbering: the graph lists bonds by cell (direction
0 fastest), then in unit-cell bond order, leaving out the bonds whose target cell lies outside an
open box and the bonds that wrap onto their own site. Nothing compares coordinates, so parallel
bonds on extents 1 and 2 keep their own displacement and winding.

The bonds of a row of cells along direction 0 follow one pattern for all rows away from the open
boundaries of the other directions, so the arrays are filled run by run: a row's values are worked
out once and copied to the rows like it.
"""

from __future__ import annotations

import math
import numbers
from collections.abc import Callable
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt

if TYPE_CHECKING:
    from ._lattice import BuiltLattice

_TWO_PI = 2.0 * math.pi


@dataclass(frozen=True, eq=False)
class _Plan:
    """Which unit-cell bonds the graph holds, and in which cells. A row is a line of cells along
    direction 0 (x_1, ..., x_{d-1} fixed; row r holds cells r·L0 ... r·L0 + L0 - 1); in row r the
    bond (x_0, k) is present when first[x_0, k] and allow[r, k]."""

    extent: tuple[int, ...]
    periodic: tuple[bool, ...]
    kept: npt.NDArray[np.int64]              # unit-cell bonds made in some cell, in unit-cell order
    offset: npt.NDArray[np.int64]            # (mk, d) offsets of the kept bonds
    first: npt.NDArray[np.bool_]             # (L0, mk): inside the box along direction 0
    allow: npt.NDArray[np.bool_]             # (rows, mk): inside the box along the other directions
    row_length: npt.NDArray[np.int64]        # (rows,) bonds made in each row
    num_bonds: int

    @property
    def num_rows(self) -> int:
        return int(self.allow.shape[0])

    def row_coordinate(self, rows: npt.NDArray[np.int64], direction: int) -> npt.NDArray[np.int64]:
        """x_direction of the given rows (direction >= 1)."""
        stride = math.prod(self.extent[1:direction])
        out: npt.NDArray[np.int64] = (rows // stride) % self.extent[direction]
        return out


def _inside(extent: int, offset: npt.NDArray[np.int64]) -> npt.NDArray[np.bool_]:
    """(L, mk): bond k made at x stays inside an open box of that extent."""
    reach = np.arange(extent, dtype=np.int64).reshape(-1, 1) + offset.reshape(1, -1)
    out: npt.NDArray[np.bool_] = (reach >= 0) & (reach < extent)
    return out


def _plan(built: BuiltLattice) -> _Plan:
    bonds = built.cell_bonds
    extent = tuple(int(x) for x in built.extent)
    periodic = tuple(bool(p) for p in built.periodic)
    d = len(extent)
    lengths = np.array(extent, dtype=np.int64).reshape(1, d)
    offset = np.asarray(bonds.offset, dtype=np.int64).reshape(-1, d)
    # A bond from a site to the same sublattice, by a multiple of the extent in every direction, is
    # a self loop in every cell (or leaves an open box in every cell): never made.
    wraps_home = (bonds.source == bonds.target) & np.all(offset % lengths == 0, axis=1)
    kept = np.flatnonzero(~wraps_home).astype(np.int64)
    offset = offset[kept]
    mk = len(kept)
    first = np.ones((extent[0], mk), dtype=np.bool_) if periodic[0] else _inside(extent[0], offset[:, 0])
    allow = np.ones(tuple(reversed(extent[1:])) + (mk,), dtype=np.bool_)
    for i in range(1, d):
        if not periodic[i]:
            shape = [1] * d
            shape[d - 1 - i] = extent[i]
            shape[d - 1] = mk
            allow &= _inside(extent[i], offset[:, i]).reshape(shape)
    allow = allow.reshape(math.prod(extent[1:]), mk)
    row_length = allow.astype(np.int64) @ first.sum(axis=0, dtype=np.int64)
    count = int(row_length.sum())
    if count != built.graph.num_bonds:
        raise RuntimeError(f"the graph holds {built.graph.num_bonds} bonds but its unit cell over "
                           f"{list(extent)} cells makes {count}: it was not built from this lattice's bonds")
    return _Plan(extent, periodic, kept, offset, first, allow, row_length, count)


# value(a, z, x0, k, block) gives the values of rows a..z-1 at the row's bonds (x0[j], k[j]) (k
# indexes plan.kept), shaped (1 or z - a, len(k), *trailing), or writes them all into block itself
# and gives None.
_Values = Callable[[int, int, npt.NDArray[np.int64], npt.NDArray[np.int64], npt.NDArray[Any]],
                   npt.NDArray[Any] | None]


def _fill(plan: _Plan, out: npt.NDArray[Any], value: _Values,
          key: npt.NDArray[np.int64] | None = None) -> npt.NDArray[Any]:
    """Fills out (num_bonds, *trailing) in bond order, run by run: a run is a block of consecutive
    rows with the same bonds and the same `key` (rows, K), whose values need only be worked out
    once when `value` gives them for one row; those are copied row by row, in long contiguous
    copies."""
    rows = plan.num_rows
    if plan.num_bonds == 0:
        return out
    keys = plan.allow.astype(np.int64) if key is None else np.concatenate([plan.allow, key], axis=1)
    change = np.any(keys[1:] != keys[:-1], axis=1)
    starts = np.concatenate([[0], np.flatnonzero(change) + 1]).tolist()
    stops = starts[1:] + [rows]
    position = np.concatenate([[0], np.cumsum(plan.row_length)]).tolist()
    mk = len(plan.kept)
    trailing = out.shape[1:]
    for a, z in zip(starts, stops):
        n = int(plan.row_length[a])
        if n == 0:
            continue
        x0, k = np.divmod(np.flatnonzero(plan.first & plan.allow[a]), mk)
        block = out[position[a]:position[z]].reshape((z - a, n) + trailing)
        values = value(a, z, x0, k, block)
        if values is None:
            continue
        if values.shape[0] == 1:
            block[0] = values[0]
            block[1:] = block[0]
        else:
            block[...] = values
    return out


def bond_origin(built: BuiltLattice) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.int64]]:
    """For every bond of the graph, the cell it was made in (its cell index, direction 0 fastest)
    and its unit-cell bond (an index into built.cell_bonds)."""
    plan = _plan(built)
    l0 = plan.extent[0]
    cells = _fill(plan, np.empty(plan.num_bonds, dtype=np.int64),
                  lambda a, z, x0, k, _: np.arange(a * l0, z * l0, l0, dtype=np.int64).reshape(-1, 1) + x0)
    unit = _fill(plan, np.empty(plan.num_bonds, dtype=np.int64), lambda a, z, x0, k, _: plan.kept[k].reshape(1, -1))
    return cells, unit


def displacements(built: BuiltLattice) -> npt.NDArray[np.float64]:
    """(num_bonds, d): the real-space vector from each bond's source to its target,
    M·(offset + f_target − f_source), the same whichever boundary the bond crosses."""
    plan = _plan(built)
    bonds = built.cell_bonds
    lattice = built.lattice
    frac = lattice.fractional_positions()
    kept = plan.kept
    per_bond = (plan.offset + frac[bonds.target[kept]] - frac[bonds.source[kept]]) @ lattice.matrix().T   # (mk, d)
    out = np.empty((plan.num_bonds, lattice.dimension), dtype=np.float64)
    return _fill(plan, out, lambda a, z, x0, k, _: per_bond[k][np.newaxis])


def _winding_table(plan: _Plan, direction: int) -> npt.NDArray[np.int64]:
    """(L_i, mk): how often a bond made at x_i crosses the periodic boundary of direction i."""
    x = np.arange(plan.extent[direction], dtype=np.int64).reshape(-1, 1)
    return (x + plan.offset[:, direction].reshape(1, -1)) // plan.extent[direction]


def _row_windings(plan: _Plan, direction: int) -> npt.NDArray[np.int64]:
    """(rows, mk): the windings along a periodic direction i >= 1 of every row."""
    rows = np.arange(plan.num_rows, dtype=np.int64)
    return _winding_table(plan, direction)[plan.row_coordinate(rows, direction)]


def windings(built: BuiltLattice) -> npt.NDArray[np.int64]:
    """(num_bonds, d) int64: w_i = floor((x_i + o_i) / L_i), the number of times each bond crosses
    the periodic boundary of direction i going from source to target (0 along open directions).
    A twisted boundary with angles θ multiplies the bond's hopping by exp(i θ·w)."""
    plan = _plan(built)
    d = len(plan.extent)
    out = np.empty((plan.num_bonds, d), dtype=np.int64)
    if not len(plan.kept):
        return out
    along0 = _winding_table(plan, 0) if plan.periodic[0] else np.zeros((plan.extent[0], len(plan.kept)), np.int64)
    # only the rows next to a periodic boundary of the other directions wind there: they get runs
    # of their own, every other row copies the first
    others = [i for i in range(1, d) if plan.periodic[i]]
    per_row = [_row_windings(plan, i) for i in others]
    key = np.concatenate(per_row, axis=1) if per_row else None

    def value(a: int, z: int, x0: npt.NDArray[np.int64], k: npt.NDArray[np.int64],
              block: npt.NDArray[np.int64]) -> npt.NDArray[np.int64]:
        row = np.zeros((1, len(k), d), dtype=np.int64)
        row[0, :, 0] = along0[x0, k]
        for i, table in zip(others, per_row):
            row[0, :, i] = table[a, k]
        return row

    return _fill(plan, out, value, key)


def allowed_fields(built: BuiltLattice, quanta: range | list[int]) -> list[float]:
    """The uniform fields that put the given whole numbers of flux quanta through the torus."""
    area = _torus_area(built)
    return [_TWO_PI * k / area for k in quanta]


def _torus_area(built: BuiltLattice) -> float:
    return abs(float(np.linalg.det(built.lattice.matrix()))) * math.prod(built.extent)


def peierls_phases(built: BuiltLattice, field: float) -> npt.NDArray[np.float64]:
    """(num_bonds,) angles in [−π, π): the hopping from source to target carries exp(i·angle) in a
    uniform field B (2-D lattices), so that the phases around any loop add up to B times the area it
    encloses, counterclockwise positive (the flux quantum is 2π in these units). That holds for every
    plaquette, also those that cross a periodic boundary.

    On a torus (both directions periodic) the total flux B·A, A = |det M|·L0·L1, must be a whole
    number of flux quanta; the field is then taken as exactly 2π·k/A. No flux threads the holes of
    the torus: a loop of bonds along the lines u = 0 or v = 0 of the box (fractional coordinates)
    picks up no phase, so a twisted boundary, exp(i θ·w) with the windings w, adds on top.
    """
    if isinstance(field, bool) or not isinstance(field, numbers.Real):
        raise TypeError(f"the field must be a real number, got {type(field).__name__}")
    b = float(field)
    lattice = built.lattice
    if lattice.dimension != 2:
        raise ValueError(f"a uniform field with Peierls phases needs a 2-dimensional lattice, this one is "
                         f"{lattice.dimension}-dimensional")
    if not math.isfinite(b):
        raise ValueError(f"the field must be finite, got {b}")
    matrix = lattice.matrix()
    det = float(np.linalg.det(matrix))
    extent = built.extent
    if all(built.periodic):
        area = _torus_area(built)
        quanta = b * area / _TWO_PI
        k = round(quanta)
        if abs(quanta - k) > 1e-9 * max(1.0, abs(quanta)):
            low = math.floor(quanta)
            near = " and ".join(f"{f:.12g} ({q} flux quant{'um' if abs(q) == 1 else 'a'})"
                             for q, f in zip((low, low + 1), allowed_fields(built, [low, low + 1])))
            raise ValueError(f"on a periodic {extent[0]} x {extent[1]} torus the total flux must be a whole number "
                             f"of flux quanta (2π each): the field {b:.12g} puts {quanta:.6g} through its area "
                             f"{area:.12g}. The allowed fields are 2π·k/{area:.12g} for integer k; the nearest "
                             f"are {near}")
        b = _TWO_PI * k / area
    plan = _plan(built)
    bonds = built.cell_bonds
    # In fractional coordinates (u, v) the field is the 2-form β du∧dv with β = B·det(M), which
    # counts a left-handed basis right. Gauge A = −β v du: a straight bond from (u, v) to
    # (u + δu, v + δv) carries −β (v + δv/2) δu. It is periodic in u; across the v boundary the
    # gauge changes by χ = −β L1 u, so a bond winding w1 times around v adds β L1 w1 u_target
    # (wrapped), which is single-valued in u modulo 2π exactly when the flux is quantised.
    beta = b * det
    frac = lattice.fractional_positions()
    kept = plan.kept
    src, tgt = bonds.source[kept], bonds.target[kept]
    delta = plan.offset + frac[tgt] - frac[src]                                  # (mk, 2) fractional
    l0, l1 = extent
    v_source = np.arange(l1, dtype=np.float64).reshape(-1, 1) + frac[src, 1].reshape(1, -1)   # (L1, mk)
    straight = _wrap(-beta * (v_source + delta[:, 1] / 2) * delta[:, 0])       # rows are x1 here
    turns = _winding_table(plan, 1) if plan.periodic[1] else np.zeros((l1, len(kept)), dtype=np.int64)
    reach0 = np.arange(l0, dtype=np.int64).reshape(-1, 1) + plan.offset[:, 0].reshape(1, -1)
    u_target = (reach0 % l0 if plan.periodic[0] else reach0) + frac[tgt, 0].reshape(1, -1)   # (L0, mk)

    def value(a: int, z: int, x0: npt.NDArray[np.int64], k: npt.NDArray[np.int64],
              block: npt.NDArray[np.float64]) -> None:
        np.take(straight[a:z], k, axis=1, out=block, mode="clip")      # every row its own v
        if np.any(turns[a, k]):
            block[...] = _wrap(block + beta * l1 * turns[a, k] * u_target[x0, k])

    out = np.empty(plan.num_bonds, dtype=np.float64)
    return _fill(plan, out, value, turns if plan.periodic[1] else None)


def _wrap(angle: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    """Angles reduced to [−π, π)."""
    out: npt.NDArray[np.float64] = np.remainder(angle + math.pi, _TWO_PI) - math.pi
    return out
