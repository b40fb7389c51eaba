"""A lattice as an immutable value made from its geometry, and a lattice built over a box of cells.

Everything derived from a lattice follows from the construction's numbering: site s of cell c is
c·n + s, cells numbered with direction 0 fastest; bonds by cell, then by unit-cell bond, leaving
out those dropped at an open boundary and those that wrap onto their own site.
"""

from __future__ import annotations

import math
import operator
from collections.abc import Iterable, Sequence
from dataclasses import dataclass
from typing import Any, SupportsFloat, SupportsIndex

import numpy as np
import numpy.typing as npt

from morvane import Basis, Boundary, Graph, Unitcell

from ._box import BoundaryLike, ExtentLike
from ._symmetry import SymmetryOperations
from ._lookup import Lookup

Vector = tuple[SupportsIndex, SupportsIndex, Sequence[SupportsFloat], SupportsIndex]
"""(source sublattice, target sublattice, real-space displacement, bond type)."""


@dataclass(frozen=True, eq=False)
class CellBonds:
    """The bonds of a unit cell in unit-cell order, as arrays: bond k joins sublattice source[k]
    of cell x to sublattice target[k] of cell x + offset[k], with type bond_type[k]."""

    source: npt.NDArray[np.int64]     # (m,)
    target: npt.NDArray[np.int64]     # (m,)
    offset: npt.NDArray[np.int64]     # (m, d)
    bond_type: npt.NDArray[np.int32]  # (m,)

    def __len__(self) -> int:
        return int(self.source.shape[0])


class Lattice:
    """A lattice given by its geometry: a basis (rows as Basis takes them, or a Basis; the basis
    vectors are the matrix columns) and the fractional positions of its sublattices, with their
    site types (the sublattice numbers unless given)."""

    __slots__ = ("_rows", "_positions", "_site_types", "_species", "_name")

    _rows: tuple[tuple[float, ...], ...]
    _positions: tuple[tuple[float, ...], ...]
    _site_types: tuple[int, ...]
    _species: bool
    _name: str | None

    def __init__(self, basis: Basis | Iterable[Iterable[SupportsFloat]],
                 sublattices: Iterable[Iterable[SupportsFloat]],
                 site_types: Iterable[SupportsIndex] | None = None) -> None:
        if isinstance(basis, Basis):
            rows = [[float(v) for v in row] for row in basis.matrix_list()]
        elif isinstance(basis, Iterable):
            rows = [[float(v) for v in row] for row in basis]
        else:
            raise TypeError(f"basis must be a morvane.Basis or rows of numbers, not {type(basis).__name__}")
        d = len(rows)
        if d == 0:
            raise ValueError("the basis needs at least one vector (a lattice of dimension 1, 2 or more)")
        if any(len(row) != d for row in rows):
            raise ValueError(f"the basis must be square: {d} rows of {d} values, got row lengths "
                             f"{[len(row) for row in rows]}")
        matrix = np.array(rows, dtype=np.float64).reshape(d, d)
        if not np.all(np.isfinite(matrix)):
            raise ValueError(f"the basis must be finite, got rows {rows}")
        # Singular when the volume is negligible beside the product of the vector lengths (a
        # scale-free test: it holds for any unit of length).
        lengths = float(np.prod(np.linalg.norm(matrix, axis=0)))
        if lengths == 0 or abs(float(np.linalg.det(matrix))) <= 1e-12 * lengths:
            raise ValueError(f"the basis is singular, rows {rows}: its vectors (the columns) must be linearly "
                             "independent")
        positions = [tuple(float(v) for v in p) for p in sublattices]
        if not positions:
            raise ValueError("a lattice needs at least one sublattice")
        for s, p in enumerate(positions):
            if len(p) != d:
                raise ValueError(f"sublattice {s} needs {d} fractional coordinates, got {len(p)}")
            if not all(0.0 <= v < 1.0 for v in p):
                raise ValueError(f"sublattice {s} has fractional position {list(p)}: every component "
                                 "must lie in [0, 1)")
        frac = np.array(positions, dtype=np.float64)
        if len(positions) > 1:
            # Pairwise gaps, wrapped to the nearest image; two sublattices at one position would put
            # two sites on one point.
            gap = frac[:, None, :] - frac[None, :, :]
            gap -= np.rint(gap)
            close = np.linalg.norm(gap @ matrix.T, axis=-1) <= 1e-9 * _scale(matrix)
            close[np.tril_indices(len(positions))] = False
            if close.any():
                s, t = (int(x) for x in np.argwhere(close)[0])
                raise ValueError(f"sublattices {s} and {t} stand at one position {list(positions[t])} "
                                 f"(up to a lattice vector); every sublattice needs its own position")
        if site_types is None:
            types = tuple(range(len(positions)))
        else:
            if isinstance(site_types, (str, bytes)) or not isinstance(site_types, Iterable):
                raise TypeError(f"site_types must be a sequence of ints, not {type(site_types).__name__}")
            types = tuple(_int(t, "a site type") for t in site_types)
            if len(types) != len(positions):
                raise ValueError(f"site_types needs one value per sublattice ({len(positions)}), "
                                 f"got {len(types)}")
            if any(not -2 ** 31 <= t < 2 ** 31 for t in types):
                raise ValueError(f"site types must fit a 32-bit signed int, got {list(types)}")
        self._rows = tuple(tuple(row) for row in rows)
        self._positions = tuple(positions)
        self._site_types = types
        # Types given by the caller tell species apart; without them the sublattice numbers are
        # only labels, and symmetries may exchange sublattices.
        self._species = site_types is not None
        self._name = None

    @classmethod
    def standard(cls, name: str) -> Lattice:
        """One of the standard lattices, by name (see morvane_lattices.names())."""
        return _standard(name)

    # Geometry ---------------------------------------------------------------------------------

    @property
    def dimension(self) -> int:
        return len(self._rows)

    @property
    def num_sublattices(self) -> int:
        return len(self._positions)

    @property
    def rows(self) -> tuple[tuple[float, ...], ...]:
        """The basis matrix row by row; its columns are the basis vectors."""
        return self._rows

    @property
    def positions(self) -> tuple[tuple[float, ...], ...]:
        """Fractional positions of the sublattices."""
        return self._positions

    @property
    def site_types(self) -> tuple[int, ...]:
        return self._site_types

    @property
    def species(self) -> bool:
        """Whether the site types were given, and so tell species apart: symmetries then keep
        them by default. Without them the types are the sublattice numbers, mere labels."""
        return self._species

    @property
    def name(self) -> str | None:
        """The standard name this lattice was made from, else None."""
        return self._name

    def matrix(self) -> npt.NDArray[np.float64]:
        """The basis matrix (d, d); column i is basis vector a_i."""
        return np.array(self._rows, dtype=np.float64).reshape(self.dimension, self.dimension)

    def fractional_positions(self) -> npt.NDArray[np.float64]:
        """Sublattice positions (n, d) in fractional coordinates."""
        return np.array(self._positions, dtype=np.float64).reshape(self.num_sublattices, self.dimension)

    def basis(self) -> Basis:
        return Basis([list(row) for row in self._rows])

    def reciprocal_basis(self) -> npt.NDArray[np.float64]:
        """(d, d) array whose columns b_i satisfy b_i·a_j = 2π δ_ij."""
        return np.asarray(2 * np.pi * np.linalg.inv(self.matrix()).T, dtype=np.float64)

    # Bonds ------------------------------------------------------------------------------------

    def cell_bonds(self, max_order: SupportsIndex = 1, vectors: Iterable[Vector] = ()) -> CellBonds:
        """The bonds of the unit cell: the first `max_order` distance shells (type k - 1 for
        shell k, sorted by type, source, target and offset), then the bonds given by vector, in
        the order given. Each vector (source sublattice, target sublattice, real-space
        displacement, bond type) is solved to an exact integer cell offset; ValueError names the
        nearest sites when none stands at its end. max_order=0 with vectors gives the bonds by
        vector alone. A pair of sites is bonded once: a vector repeating a shell bond or another
        vector (either way round) is refused, as it would double that coupling in every cell."""
        from ._shells import cell_bonds

        return cell_bonds(self, max_order, vectors)

    def unitcell(self, max_order: SupportsIndex = 1, vectors: Iterable[Vector] = ()) -> Unitcell:
        """A fresh morvane.Unitcell with the bonds of cell_bonds(max_order, vectors)."""
        return _unitcell(self, self.cell_bonds(max_order, vectors))

    def build(self, extent: ExtentLike, boundary: BoundaryLike | Iterable[BoundaryLike] = "periodic",
              max_order: SupportsIndex = 1, vectors: Iterable[Vector] = ()) -> BuiltLattice:
        """This lattice over a box of `extent` cells, with its graph built once."""
        return BuiltLattice(self, extent, boundary, self.cell_bonds(max_order, vectors))

    def graph(self, extent: ExtentLike, boundary: BoundaryLike | Iterable[BoundaryLike] = "periodic",
              max_order: SupportsIndex = 1, vectors: Iterable[Vector] = ()) -> Graph:
        return self.build(extent, boundary, max_order, vectors).graph

    # Value semantics --------------------------------------------------------------------------

    def _key(self) -> tuple[Any, ...]:
        return (self._rows, self._positions, self._site_types, self._species)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Lattice):
            return NotImplemented
        return self._key() == other._key()

    def __hash__(self) -> int:
        return hash(self._key())

    def __repr__(self) -> str:
        if self._name is not None:
            return f"Lattice.standard({self._name!r})"
        types = f", site_types={list(self._site_types)}" if self._species else ""
        return f"Lattice({[list(r) for r in self._rows]}, {[list(p) for p in self._positions]}{types})"

    def __reduce__(self) -> tuple[Any, ...]:
        if self._name is not None:
            return (Lattice.standard, (self._name,))
        return (Lattice, (self._rows, self._positions, self._site_types if self._species else None))

    def __setattr__(self, key: str, value: object) -> None:
        if key in self.__slots__ and not hasattr(self, key):
            object.__setattr__(self, key, value)
            return
        raise AttributeError("Lattice is immutable")

    def __delattr__(self, key: str) -> None:
        raise AttributeError("Lattice is immutable")


def _int(value: object, what: str) -> int:
    if isinstance(value, bool):
        raise TypeError(f"{what} must be an int, not bool")
    return operator.index(value)  # type: ignore[arg-type]


_STANDARD: dict[str, tuple[object, Lattice]] = {}


def _standard(name: str) -> Lattice:
    from ._entries import entry

    e = entry(name)   # read from the document once, and again only when that cache is cleared
    known = _STANDARD.get(e.name)
    if known is not None and known[0] is e:
        return known[1]
    # The shipped site types number the sublattices: labels, not species.
    labels = e.site_types == tuple(range(len(e.coordinates)))
    lattice = Lattice(e.rows, e.coordinates, None if labels else e.site_types)
    object.__setattr__(lattice, "_name", e.name)
    _STANDARD[e.name] = (e, lattice)
    return lattice


def _unitcell(lattice: Lattice, bonds: CellBonds) -> Unitcell:
    cell = Unitcell(lattice.dimension)
    for p, t in zip(lattice.positions, lattice.site_types):
        cell.add_site(list(p), site_type=t)
    for a, b, o, t in zip(bonds.source.tolist(), bonds.target.tolist(), bonds.offset.tolist(),
                          bonds.bond_type.tolist()):
        cell.add_bond(a, b, o, bond_type=t)
    return cell


def _scale(matrix: npt.NDArray[np.float64]) -> float:
    return float(np.max(np.linalg.norm(matrix, axis=0))) if matrix.size else 1.0


class BuiltLattice(Lookup):
    """A lattice over a box of cells: the graph, built once, and what follows from its numbering:
    lookups (site_index, site_at, cell_of), symmetry and bond geometry."""

    def __init__(self, lattice: Lattice, extent: ExtentLike,
                 boundary: BoundaryLike | Iterable[BoundaryLike], bonds: CellBonds) -> None:
        from ._box import box_of

        b = box_of(lattice.dimension, extent, boundary)
        self.lattice = lattice
        self.extent: tuple[int, ...] = b.extent
        self.boundary: tuple[Boundary, ...] = b.boundary
        self.periodic: tuple[bool, ...] = tuple(k == Boundary.Periodic for k in b.boundary)
        self.cell_bonds = bonds
        self.num_cells = math.prod(self.extent)
        self.num_sites = self.num_cells * lattice.num_sublattices
        cell = _unitcell(lattice, bonds)
        self.graph: Graph = Graph.from_basis_unitcell_extent(lattice.basis(), cell, list(self.extent),
                                                             list(self.boundary))
        self._init_lookup(lattice, b)

    def __repr__(self) -> str:
        kinds = ", ".join("periodic" if p else "open" for p in self.periodic)
        return f"<{self.lattice!r} over {list(self.extent)} cells ({kinds}): {self.graph!r}>"

    # Symmetry (translations, momenta, point and space groups) ---------------------------------

    def translation(self, shift: Iterable[SupportsIndex]) -> npt.NDArray[np.int64]:
        from . import _symmetry

        return _symmetry.translation(self, shift)

    def translations(self) -> npt.NDArray[np.int64]:
        from . import _symmetry

        return _symmetry.translations(self)

    def momenta(self) -> npt.NDArray[np.float64]:
        from . import _symmetry

        return _symmetry.momenta(self)

    def momentum_labels(self) -> npt.NDArray[np.int64]:
        from . import _symmetry

        return _symmetry.momentum_labels(self)

    def translation_shifts(self) -> npt.NDArray[np.int64]:
        from . import _symmetry

        return _symmetry.translation_shifts(self)

    def point_group(self, keep_site_types: bool | None = None) -> npt.NDArray[np.int64]:
        from . import _symmetry

        return _symmetry.point_group(self, keep_site_types)

    def space_group(self, keep_site_types: bool | None = None) -> npt.NDArray[np.int64]:
        from . import _symmetry

        return _symmetry.space_group(self, keep_site_types)

    def symmetry_operations(self, keep_site_types: bool | None = None) -> SymmetryOperations:
        from . import _symmetry

        return _symmetry.symmetry_operations(self, keep_site_types)

    # Bond geometry ----------------------------------------------------------------------------

    def displacements(self) -> npt.NDArray[np.float64]:
        from . import _bond_geometry

        return _bond_geometry.displacements(self)

    def windings(self) -> npt.NDArray[np.int64]:
        from . import _bond_geometry

        return _bond_geometry.windings(self)

    def peierls_phases(self, field: float) -> npt.NDArray[np.float64]:
        from . import _bond_geometry

        return _bond_geometry.peierls_phases(self, field)
