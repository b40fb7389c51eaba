"""The geometry of the bonds of a built lattice: where each bond was made, its displacement, how
often it winds around the periodic box, and the Peierls phases of a uniform magnetic field.

All of it is arithmetic on the construction's numbering: the graph lists bonds by cell (direction
0 fastest), then in unit-cell bond order, leaving out the bonds whose target cell lies outside an
open box and the bonds that wrap onto their own site. Nothing compares coordinates, so parallel
bonds on extents 1 and 2 keep their own displacement and winding.

Arrays are laid out as (x_{d-1}, ..., x_1, x_0, k) in C order, which is the bond order when no bond
is dropped at an open boundary; otherwise the full layout is filled and the dropped bonds are
squeezed out with a mask.
"""

from __future__ import annotations

import math
import numbers
from dataclasses import dataclass
from typing import TYPE_CHECKING

import numpy as np
import numpy.typing as npt

if TYPE_CHECKING:
    from ._lattice import BuiltLattice

_TWO_PI = 2.0 * math.pi


@dataclass(frozen=True, eq=False)
class _Plan:
    """Which unit-cell bonds the graph holds, and in which cells."""

    extent: tuple[int, ...]
    periodic: tuple[bool, ...]
    kept: npt.NDArray[np.int64]              # unit-cell bonds made in some cell, in unit-cell order
    offset: npt.NDArray[np.int64]            # (mk, d) offsets of the kept bonds
    mask: npt.NDArray[np.bool_] | None       # (L_{d-1}, ..., L_0, mk) bond present; None: all present
    num_bonds: int

    @property
    def layout(self) -> tuple[int, ...]:
        """Shape of the full layout of bonds: cells in C order (direction 0 last), then k."""
        return tuple(reversed(self.extent)) + (len(self.kept),)

    def along(self, table: npt.NDArray[np.generic], direction: int) -> npt.NDArray[np.generic]:
        """A table indexed by (x_direction, k) shaped to broadcast over the full layout."""
        d = len(self.extent)
        shape = [1] * (d + 1)
        shape[d - 1 - direction] = self.extent[direction]
        shape[d] = len(self.kept)
        return table.reshape(shape)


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
    num_cells = math.prod(extent)
    mask: npt.NDArray[np.bool_] | None = None
    plan = _Plan(extent, periodic, kept, offset, None, 0)
    for i in range(d):
        if periodic[i]:
            continue
        x = np.arange(extent[i], dtype=np.int64).reshape(-1, 1)
        reach = x + offset[:, i].reshape(1, -1)
        inside = (reach >= 0) & (reach < extent[i])     # (L_i, mk)
        if inside.all():
            continue
        if mask is None:
            mask = np.ones(plan.layout, dtype=np.bool_)
        np.logical_and(mask, plan.along(inside, i), out=mask)
    count = num_cells * len(kept) if mask is None else int(np.count_nonzero(mask))
    if count != built.graph.num_bonds:
        raise RuntimeError(f"the graph holds {built.graph.num_bonds} bonds but its unit cell over "
                           f"{list(extent)} cells makes {count}: it was not built from this lattice's bonds")
    return _Plan(extent, periodic, kept, offset, mask, count)


def _squeeze(plan: _Plan, full: npt.NDArray[np.generic], trailing: tuple[int, ...]) -> npt.NDArray[np.generic]:
    """The bonds of a full-layout array, in bond order."""
    if plan.mask is None:
        return full.reshape((plan.num_bonds,) + trailing)
    return full[plan.mask].reshape((plan.num_bonds,) + trailing)


def bond_origin(built: BuiltLattice) -> tuple[npt.NDArray[np.int64], npt.NDArray[np.int64]]:
    """For every bond of the graph, the cell it was made in (its cell index, direction 0 fastest)
    and its unit-cell bond (an index into built.cell_bonds)."""
    plan = _plan(built)
    mk = len(plan.kept)
    if plan.mask is None:
        cells = np.repeat(np.arange(built.num_cells, dtype=np.int64), mk)
        return cells, np.tile(plan.kept, built.num_cells)
    flat = np.flatnonzero(plan.mask)
    cells = flat // mk
    flat %= mk
    return cells, plan.kept[flat]


def displacements(built: BuiltLattice) -> npt.NDArray[np.float64]:
    """(num_bonds, d): the real-space vector from each bond's source to its target,
    M·(offset + f_target − f_source), the same whichever boundary the bond crosses."""
    plan = _plan(built)
    bonds = built.cell_bonds
    lattice = built.lattice
    d = lattice.dimension
    frac = lattice.fractional_positions()
    k = plan.kept
    per_bond = (plan.offset + frac[bonds.target[k]] - frac[bonds.source[k]]) @ lattice.matrix().T   # (mk, d)
    if plan.mask is None:
        out = np.empty((plan.num_bonds, d), dtype=np.float64)
        if plan.num_bonds:
            # fill one row of cells, then copy it row by row: long contiguous copies
            rows = out.reshape(-1, plan.extent[0] * len(k) * d)
            rows[0] = np.broadcast_to(per_bond, (plan.extent[0], len(k), d)).reshape(-1)
            rows[1:] = rows[0]
        return out
    full = np.broadcast_to(per_bond, plan.layout + (d,))
    return np.ascontiguousarray(full[plan.mask], dtype=np.float64).reshape(plan.num_bonds, d)


def _winding_table(plan: _Plan, direction: int) -> npt.NDArray[np.int64]:
    """(L_i, mk): how often a bond made at x_i crosses the periodic boundary of direction i."""
    x = np.arange(plan.extent[direction], dtype=np.int64).reshape(-1, 1)
    return (x + plan.offset[:, direction].reshape(1, -1)) // plan.extent[direction]


def windings(built: BuiltLattice) -> npt.NDArray[np.int64]:
    """(num_bonds, d) int64: w_i = floor((x_i + o_i) / L_i), the number of times each bond crosses
    the periodic boundary of direction i going from source to target (0 along open directions).
    A twisted boundary with angles θ multiplies the bond's hopping by exp(i θ·w)."""
    plan = _plan(built)
    d = len(plan.extent)
    mk = len(plan.kept)
    full = np.zeros(plan.layout + (d,), dtype=np.int64)
    if mk and plan.num_bonds:
        tables = [_winding_table(plan, i) if plan.periodic[i] else None for i in range(d)]
        # Direction 0 varies within a row of cells: fill one row, copy it to every row (a
        # contiguous pass), then patch the few slabs next to the other periodic boundaries.
        row = full.reshape(-1, plan.extent[0], mk, d)
        first = tables[0]
        if first is not None:
            row[0, :, :, 0] = first
            row[1:] = row[0]
        for i in range(1, d):
            table = tables[i]
            if table is None:
                continue
            axis = d - 1 - i
            for x in np.flatnonzero(np.any(table != 0, axis=1)).tolist():
                index: list[int | slice] = [slice(None)] * (d + 2)
                index[axis] = x
                index[d + 1] = i
                full[tuple(index)] = table[x]
    return _squeeze(plan, full, (d,)).astype(np.int64, copy=False)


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
    number of flux quanta; the field is then taken as exactly 2π·k/A. The Wilson loops along the box
    edges through the cell origin are 1 (no flux through the holes of the torus), so a twisted
    boundary, exp(i θ·w) with the windings w, adds on top of these phases.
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
    mk = len(plan.kept)
    # In fractional coordinates (u, v) the field is the 2-form β du∧dv with β = B·det(M), which
    # counts a left-handed basis right. Gauge A = −β v du: a straight bond from (u, v) to
    # (u + δu, v + δv) carries −β (v + δv/2) δu. It is periodic in u; across the v boundary the
    # gauge changes by χ = −β L1 u, so a bond winding w1 times around v adds β L1 w1 u_target
    # (wrapped), which is single-valued in u modulo 2π exactly when the flux is quantised.
    beta = b * det
    frac = lattice.fractional_positions()
    k = plan.kept
    src, tgt = bonds.source[k], bonds.target[k]
    delta = plan.offset + frac[tgt] - frac[src]                                  # (mk, 2) fractional
    l0, l1 = extent
    v_source = np.arange(l1, dtype=np.float64).reshape(-1, 1) + frac[src, 1].reshape(1, -1)   # (L1, mk)
    straight = _wrap(-beta * (v_source + delta[:, 1] / 2) * delta[:, 0])
    full = np.empty(plan.layout, dtype=np.float64)                               # (L1, L0, mk)
    if mk:
        full[...] = straight.reshape(l1, 1, mk)
    if plan.periodic[1] and mk:
        reach0 = np.arange(l0, dtype=np.int64).reshape(-1, 1) + plan.offset[:, 0].reshape(1, -1)
        if plan.periodic[0]:
            reach0 %= l0
        u_target = reach0 + frac[tgt, 0].reshape(1, -1)                          # (L0, mk)
        turns = _winding_table(plan, 1)                                          # (L1, mk)
        for y in np.flatnonzero(np.any(turns != 0, axis=1)).tolist():
            full[y] = _wrap(full[y] + beta * l1 * turns[y].reshape(1, -1) * u_target)
    return np.asarray(_squeeze(plan, full, ()), dtype=np.float64)


def _wrap(angle: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    """Angles reduced to [−π, π)."""
    out: npt.NDArray[np.float64] = np.remainder(angle + math.pi, _TWO_PI) - math.pi
    return out
