"""Symmetry of a built lattice: translations, momenta, point and space groups, as site permutations.

A permutation p of length num_sites sends site i to site p[i]. Everything follows from the
construction's numbering (site s of cell c is c·n + s, cells numbered with direction 0 fastest):
the translations are block shifts of that numbering, and the point and space group operations are
integer maps of cell vectors found once from the unit cell's geometry.

Conventions, shared by translations() and momentum_labels():

- Row t of translations() is the translation by the cell vector translation_shifts()[t]; the
  shifts run over 0 <= x_i < L_i along periodic directions (x_i = 0 along open ones), direction 0
  fastest. momentum_labels() runs over the same integer grid, m_i in place of x_i.
- The momentum with label m is k = sum_i (m_i / L_i) b_i, with b_i the reciprocal basis
  (b_i·a_j = 2π δ_ij); along an open direction only m_i = 0. For the translation p by the cell
  vector x, the plane wave ψ(site of cell c) = exp(i k·R_c) satisfies ψ[p] = exp(i k·R_x) ψ:
  reading a vector through the permutation multiplies it by exp(+i k·R_x), and moving a state
  along x (ψ'[p] = ψ) multiplies it by exp(-i k·R_x). k·R_x = 2π sum_i m_i x_i / L_i exactly.
"""

from __future__ import annotations

import math
import operator
import os
from collections.abc import Iterable
from dataclasses import dataclass
from itertools import product
from typing import TYPE_CHECKING, SupportsIndex

import numpy as np
import numpy.typing as npt

if TYPE_CHECKING:
    from ._lattice import BuiltLattice, Lattice

IntArray = npt.NDArray[np.int64]
FloatArray = npt.NDArray[np.float64]

# Positions closer than this (relative to the longest basis vector) are one position.
POSITION_TOLERANCE = 1e-6
# Metric entries closer than this (relative to the largest) are equal.
METRIC_TOLERANCE = 1e-8


# Translations ---------------------------------------------------------------------------------


def _shift_of(built: BuiltLattice, shift: Iterable[SupportsIndex]) -> tuple[int, ...]:
    if isinstance(shift, (str, bytes)) or not isinstance(shift, Iterable):
        raise TypeError(f"shift must be a sequence of {len(built.extent)} integers (a cell vector), "
                        f"got {type(shift).__name__}")
    values = tuple(operator.index(x) for x in shift)
    d = len(built.extent)
    if len(values) != d:
        raise ValueError(f"the lattice is {d}-dimensional: shift needs {d} values (a cell vector), "
                         f"got {len(values)}")
    for i, (x, periodic) in enumerate(zip(values, built.periodic)):
        if x and not periodic:
            raise ValueError(f"a translation along an open direction: shift component {i} is {x}, but "
                             f"direction {i} is open; only periodic directions allow a non-zero shift")
    return tuple(x % e for x, e in zip(values, built.extent))


def translation(built: BuiltLattice, shift: Iterable[SupportsIndex]) -> IntArray:
    """The site permutation of the translation by the cell vector `shift` (one integer per direction,
    non-zero only along periodic directions): site s of cell c goes to site s of cell c + shift,
    wrapped into the box; p[i] is where site i goes."""
    x = _shift_of(built, shift)
    n = built.lattice.num_sublattices
    # The numbering, seen as an array indexed [c_{d-1}, ..., c_0, s], shifts by x along each axis:
    # p[c, s] = number(c + x, s). Two passes over memory (fill and block copy), no modulo.
    shape = tuple(reversed(built.extent)) + (n,)
    numbers = np.arange(built.num_sites, dtype=np.int64).reshape(shape)
    if not any(x):
        return numbers.reshape(-1)
    axes = tuple(len(shape) - 2 - i for i in range(len(x)) if x[i])
    moved = np.roll(numbers, tuple(-x[i] for i in range(len(x)) if x[i]), axis=axes)
    return moved.reshape(-1)


def _group_extent(built: BuiltLattice) -> tuple[int, ...]:
    return tuple(e if p else 1 for e, p in zip(built.extent, built.periodic))


def translation_shifts(built: BuiltLattice) -> IntArray:
    """The cell vectors of the rows of translations(), (num_translations, d): every x with
    0 <= x_i < L_i along periodic directions and x_i = 0 along open ones, direction 0 fastest."""
    return _grid(_group_extent(built))


def _grid(extent: tuple[int, ...]) -> IntArray:
    d = len(extent)
    count = math.prod(extent)
    if d == 0:
        return np.zeros((count, 0), dtype=np.int64)
    axes = np.indices(tuple(reversed(extent)), dtype=np.int64).reshape(d, -1)
    return np.ascontiguousarray(axes[::-1].T)


def _available_bytes() -> int:
    """What the system can still give this process: available memory and free swap, less by a
    cgroup limit and by the address-space limit where those are set."""
    available = 1 << 62
    try:
        with open("/proc/meminfo", encoding="ascii") as f:
            info = {line.split(":")[0]: int(line.split()[1]) * 1024 for line in f if line.split()[1:2]}
        available = info.get("MemAvailable", info.get("MemFree", available)) + info.get("SwapFree", 0)
    except (OSError, ValueError, IndexError):
        try:
            available = os.sysconf("SC_AVPHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
        except (ValueError, OSError, AttributeError):
            pass
    try:
        with open("/sys/fs/cgroup/memory.max", encoding="ascii") as f:
            limit = f.read().strip()
        with open("/sys/fs/cgroup/memory.current", encoding="ascii") as f:
            used = int(f.read().strip())
        if limit != "max":
            available = min(available, int(limit) - used)
    except (OSError, ValueError):
        pass
    try:
        import resource

        soft, _ = resource.getrlimit(resource.RLIMIT_AS)
        if soft != resource.RLIM_INFINITY:
            with open("/proc/self/statm", encoding="ascii") as f:
                size = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
            available = min(available, soft - size)
    except (ImportError, OSError, ValueError):
        pass
    return max(available, 0)


def _check_table(rows: int, columns: int, what: str) -> None:
    """A MemoryError before allocating a table of int64 that the machine cannot hold (with room for
    the temporaries that build it)."""
    entries = rows * columns
    need = 8 * entries
    available = _available_bytes()
    if entries >= 1 << 60 or 2 * need > available:
        raise MemoryError(f"{what} would hold {rows} x {columns} int64 entries ({need / 1e9:.3g} GB), more than "
                          f"the memory available ({available / 1e9:.3g} GB, half of it for the table); ask for "
                          "single permutations (translation(shift)) instead")


def translations(built: BuiltLattice) -> IntArray:
    """The whole translation group, (num_translations, num_sites): row t is translation(x) for the
    cell vector x = translation_shifts()[t] (periodic directions only, direction 0 fastest), so row 0
    is the identity."""
    group = _group_extent(built)
    count = math.prod(group)
    _check_table(count, built.num_sites, "the translation table")
    return _moved(built, _grid(group))


def _moved(built: BuiltLattice, shifts: IntArray) -> IntArray:
    """For each shift x (rows of `shifts`, (k, d)), the permutation of translation(x), (k, num_sites).
    p[x, c, s] = sum_i ((c_i + x_i) mod L_i)·stride_i·n + s, summed over directions by broadcasting."""
    d, n = len(built.extent), built.lattice.num_sublattices
    k = shifts.shape[0]
    table = np.zeros((k,) + tuple(reversed(built.extent)) + (n,), dtype=np.int64)
    table += np.arange(n, dtype=np.int64)
    stride = n
    for i, e in enumerate(built.extent):
        wrapped = (shifts[:, i, None] + np.arange(e, dtype=np.int64)[None, :]) % e * stride   # (k, L_i)
        view = [1] * (d + 2)
        view[0], view[d - i] = k, e
        table += wrapped.reshape(view)
        stride *= e
    return table.reshape(k, built.num_sites)


# Momenta --------------------------------------------------------------------------------------


def momentum_labels(built: BuiltLattice) -> IntArray:
    """The integer labels m of the allowed momenta, (num_momenta, d): 0 <= m_i < L_i along periodic
    directions, only m_i = 0 along open ones (no momentum is conserved there), direction 0 fastest,
    the same order as translations()."""
    return _grid(_group_extent(built))


def momenta(built: BuiltLattice) -> FloatArray:
    """The allowed momenta in Cartesian coordinates, (num_momenta, d): k = sum_i (m_i / L_i) b_i for
    the labels m of momentum_labels(), b_i the columns of the lattice's reciprocal_basis()."""
    labels = momentum_labels(built)
    fractions = labels / np.array(built.extent, dtype=np.float64)
    result: FloatArray = fractions @ built.lattice.reciprocal_basis().T
    return result


# Point and space groups -----------------------------------------------------------------------


@dataclass(frozen=True, eq=False)
class SymmetryOperations:
    """Maps x -> R·x + t of a lattice onto itself, one per row. In lattice coordinates (fractional,
    u = M^-1 x for the basis matrix M) the map is u -> W·u + τ with W an integer matrix."""

    integer: IntArray           # (g, d, d) W, acting on cell vectors and fractional coordinates
    rotation: FloatArray        # (g, d, d) R = M W M^-1, orthogonal
    translation: FloatArray     # (g, d) t = M τ, Cartesian
    fractional_translation: FloatArray  # (g, d) τ
    sublattice: IntArray        # (g, n) the sublattice each sublattice goes to
    cell_shift: IntArray        # (g, n, d) site s of cell c goes to site sublattice[s] of cell W c + cell_shift[s]
    point_group: IntArray       # indices of the operations point_group() uses, one per distinct R

    def __len__(self) -> int:
        return int(self.integer.shape[0])


def _orthogonal_integer_matrices(lattice: Lattice) -> list[IntArray]:
    """Every integer W with W^T G W = G for the metric G = M^T M, i.e. R = M W M^-1 orthogonal.
    The columns of W are lattice vectors as long as the basis vectors; they are enumerated in a
    reduced basis, where the box that holds them is small, and carried back."""
    matrix = lattice.matrix()
    d = lattice.dimension
    reduced, change = _reduce(matrix)          # reduced = matrix @ change, change unimodular
    metric = reduced.T @ reduced
    tolerance = METRIC_TOLERANCE * float(np.max(np.abs(metric)))
    inverse = np.linalg.inv(reduced)
    lengths = np.linalg.norm(reduced, axis=0)
    reach = np.linalg.norm(inverse, axis=1)    # |W_ij| <= |row i of M^-1|·|a_j|
    columns: list[IntArray] = []
    for j in range(d):
        bound = np.floor(reach * lengths[j] * (1 + 1e-9) + 1e-9).astype(np.int64)
        if math.prod(int(2 * b + 1) for b in bound) > 10**7:
            raise ValueError("the basis is too skewed to search for its symmetry operations; "
                             "give a basis of shorter, more orthogonal vectors")
        candidates = np.array(list(product(*(range(-int(b), int(b) + 1) for b in bound))), dtype=np.int64)
        norms = np.einsum("ki,ij,kj->k", candidates, metric, candidates)
        columns.append(candidates[np.abs(norms - metric[j, j]) <= tolerance])
    found: list[IntArray] = []

    def extend(chosen: list[IntArray]) -> None:
        j = len(chosen)
        if j == d:
            w = np.stack(chosen, axis=1)
            found.append(w)
            return
        for c in columns[j]:
            if all(abs(float(c @ metric @ chosen[k]) - metric[j, k]) <= tolerance for k in range(j)):
                extend(chosen + [c])

    extend([])
    back = np.linalg.inv(change)
    result = []
    for w in found:
        original = np.rint(change @ w @ back).astype(np.int64)
        result.append(original)
    return result


def _reduce(matrix: FloatArray) -> tuple[FloatArray, FloatArray]:
    """Pairwise reduction of the basis columns: subtract integer multiples of one vector from another
    while that shortens it. Returns the reduced basis and the unimodular change (reduced = M·U)."""
    d = matrix.shape[0]
    basis = matrix.copy()
    change = np.eye(d)
    for _ in range(100):
        improved = False
        for i in range(d):
            for j in range(d):
                if i == j:
                    continue
                q = round(float(basis[:, i] @ basis[:, j]) / float(basis[:, j] @ basis[:, j]))
                if q:
                    shorter = basis[:, i] - q * basis[:, j]
                    if shorter @ shorter < basis[:, i] @ basis[:, i] * (1 - 1e-12):
                        basis[:, i] = shorter
                        change[:, i] -= q * change[:, j]
                        improved = True
        if not improved:
            break
    return basis, change


def _bond_keys(source: IntArray, target: IntArray, offset: IntArray, bond_type: IntArray) -> IntArray:
    """Rows (source, target, offset..., type) with each undirected bond written in one direction (the
    lexicographically smaller), sorted: equal arrays are equal multisets of bonds."""
    forward = np.column_stack([source, target, offset, bond_type]).astype(np.int64)
    backward = np.column_stack([target, source, -offset, bond_type]).astype(np.int64)
    difference = backward - forward
    nonzero = difference != 0
    first = np.argmax(nonzero, axis=1)
    smaller = nonzero.any(axis=1) & (difference[np.arange(len(difference)), first] < 0)
    keys = np.where(smaller[:, None], backward, forward)
    if len(keys) == 0:
        return keys
    order = np.lexsort(keys.T[::-1])
    result: IntArray = keys[order]
    return result


def _require_torus(built: BuiltLattice) -> None:
    open_ = [i for i, p in enumerate(built.periodic) if not p]
    if open_:
        raise ValueError(f"point and space groups are found on a torus: every direction must be periodic, but "
                         f"direction(s) {open_} are open; translations() and momenta() work with open directions")


def symmetry_operations(built: BuiltLattice, keep_site_types: bool | None = None) -> SymmetryOperations:
    """Every operation x -> R·x + t that maps the periodic lattice onto itself and the box onto itself,
    one per class modulo lattice translations: R orthogonal and an integer matrix W in the lattice
    basis, t carrying every site onto a site (of the same site type when `keep_site_types`; by default
    when the lattice was given its site types, `lattice.species`), and the
    unit-cell bonds onto unit-cell bonds of the same bond type, counted with multiplicity. The box of
    periods L_i a_i must map onto itself: W·diag(L) ∈ diag(L)·Z^{d×d}.

    The identity comes first. Operations with one R differ by a translation that is not a lattice
    vector (a unit cell that holds copies of one site); point_group lists one per R, the first:
    the one that sends site 0 of cell 0 to the lowest-numbered sublattice of cell 0 it can reach.
    """
    _require_torus(built)
    lattice = built.lattice
    d, n = lattice.dimension, lattice.num_sublattices
    matrix = lattice.matrix()
    frac = lattice.fractional_positions()
    if keep_site_types is None:
        keep_site_types = lattice.species
    types = np.array(lattice.site_types if keep_site_types else [0] * n, dtype=np.int64)
    bonds = built.cell_bonds
    offsets = bonds.offset.reshape(len(bonds), d)
    reference = _bond_keys(bonds.source, bonds.target, offsets, bonds.bond_type.astype(np.int64))
    extent = np.array(built.extent, dtype=np.int64)
    scale = float(np.max(np.linalg.norm(matrix, axis=0))) if d else 1.0
    inverse = np.linalg.inv(matrix) if d else matrix

    integers: list[IntArray] = []
    taus: list[FloatArray] = []
    sublattices: list[IntArray] = []
    shifts: list[IntArray] = []
    point: list[int] = []
    ws = _orthogonal_integer_matrices(lattice)
    identity = np.eye(d, dtype=np.int64)
    ws.sort(key=lambda w: (not np.array_equal(w, identity)))
    for w in ws:
        # The box maps onto itself: (W diag(L))_ij is a multiple of L_i.
        if np.any((w * extent[None, :]) % extent[:, None]):
            continue
        image = frac @ w.T                                     # (n, d) W f_s
        first = True
        for target in range(n):
            if types[target] != types[0]:
                continue
            tau = frac[target] - image[0]
            moved = image + tau                                 # W f_s + τ, to be f_{s'} + integer
            gap = moved[:, None, :] - frac[None, :, :]          # (n, n, d)
            residue = gap - np.rint(gap)
            close = np.linalg.norm(residue @ matrix.T, axis=2) <= POSITION_TOLERANCE * scale
            close &= types[:, None] == types[None, :]
            if not np.all(close.sum(axis=1) == 1):
                continue
            sigma = np.argmax(close, axis=1)
            if len(np.unique(sigma)) != n:
                continue
            delta = np.rint(moved - frac[sigma]).astype(np.int64)   # (n, d)
            image_bonds = _bond_keys(sigma[bonds.source], sigma[bonds.target],
                                     offsets @ w.T + delta[bonds.target] - delta[bonds.source],
                                     bonds.bond_type.astype(np.int64))
            if not np.array_equal(image_bonds, reference):
                continue
            if first:
                point.append(len(integers))
                first = False
            integers.append(w)
            taus.append(tau)
            sublattices.append(sigma)
            shifts.append(delta)
    g = len(integers)
    w_all = np.array(integers, dtype=np.int64).reshape(g, d, d)
    tau_all = np.array(taus, dtype=np.float64).reshape(g, d)
    return SymmetryOperations(
        integer=w_all,
        rotation=matrix @ w_all.astype(np.float64) @ inverse,
        translation=tau_all @ matrix.T,
        fractional_translation=tau_all,
        sublattice=np.array(sublattices, dtype=np.int64).reshape(g, n),
        cell_shift=np.array(shifts, dtype=np.int64).reshape(g, n, d),
        point_group=np.array(point, dtype=np.int64),
    )


def _permutations(built: BuiltLattice, ops: SymmetryOperations, which: IntArray) -> IntArray:
    """Site permutations of the chosen operations, (len(which), num_sites): site s of cell c goes to
    site sublattice[s] of cell (W c + cell_shift[s]) mod L."""
    d, n = len(built.extent), built.lattice.num_sublattices
    extent = np.array(built.extent, dtype=np.int64)
    cells = _grid(built.extent)                                    # (num_cells, d), numbering order
    strides = np.cumprod(np.concatenate([[1], extent[:-1]])).astype(np.int64) if d else np.zeros(0, np.int64)
    _check_table(len(which), built.num_sites, "the permutation table")
    result = np.empty((len(which), built.num_cells, n), dtype=np.int64)
    for row, g in enumerate(which.tolist()):
        moved = cells @ ops.integer[g].T                           # (num_cells, d)
        target = (moved[:, None, :] + ops.cell_shift[g][None, :, :]) % extent   # (num_cells, n, d)
        result[row] = (target @ strides) * n + ops.sublattice[g][None, :]
    return result.reshape(len(which), built.num_sites)


def point_group(built: BuiltLattice, keep_site_types: bool | None = None) -> IntArray:
    """The point group as site permutations, (num_operations, num_sites): one operation x -> R·x + t
    for each rotation or reflection R that maps the periodic lattice and the box onto itself (see
    symmetry_operations; identity first). Its t is chosen to send site 0 of cell 0 to the
    lowest-numbered sublattice of cell 0 it can reach: where that is site 0 itself, the operation
    fixes site 0 (a rotation or reflection about it); otherwise (C6 of honeycomb or kagome about a
    hexagon's centre, the glides and screws of diamond and pyrochlore) it moves site 0 within cell 0.
    By default site types are kept when the lattice was given them (`lattice.species`); without
    them they only number the sublattices. With keep_site_types=False, sites of different types may
    be exchanged: the group of the
    geometric lattice and its bonds."""
    ops = symmetry_operations(built, keep_site_types)
    return _permutations(built, ops, ops.point_group)


def space_group(built: BuiltLattice, keep_site_types: bool | None = None) -> IntArray:
    """Every symmetry of the torus as site permutations, (len(ops) × num_translations, num_sites):
    row g·T + t is operation g of symmetry_operations() followed by the translation by
    translation_shifts()[t] (T translations). For a unit cell without copies of one site this is
    |point group| × T rows, the first T of them the translations. On small boxes distinct operations
    can act alike (C2 on a 2 x 2 square is the identity on its sites), so rows can repeat; rows stay
    one per group element so that sums over the group keep their weights."""
    ops = symmetry_operations(built, keep_site_types)
    group = _group_extent(built)
    count = math.prod(group)
    _check_table(len(ops) * count, built.num_sites, "the space group table")
    moves = translations(built)                                     # (T, N)
    operations = _permutations(built, ops, np.arange(len(ops), dtype=np.int64))   # (g, N)
    # Operation g, then translation t: site i -> moves[t][operations[g][i]].
    result = moves[:, operations].transpose(1, 0, 2)               # (g, T, N)
    return np.ascontiguousarray(result).reshape(len(ops) * count, built.num_sites)
