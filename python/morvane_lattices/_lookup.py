"""Site numbers by arithmetic on the cell-major numbering: site s of cell c is c·n + s, the cells
numbered with direction 0 fastest, as the lattice constructor numbers them.

Scalars take a pure-Python path with everything precomputed (a NumPy call costs more than the
whole lookup); arrays take one vectorised pass.
"""

from __future__ import annotations

import math
import operator
from collections.abc import Iterable
from typing import TYPE_CHECKING, Any, SupportsFloat, SupportsIndex, overload

import numpy as np
import numpy.typing as npt

from morvane import Boundary

from ._box import Box, BoundaryLike, ExtentLike, box_of

if TYPE_CHECKING:
    from ._lattice import Lattice

IntArray = npt.NDArray[np.int64]

# Fractional coordinates beyond this are no point of any box (and could not be rounded exactly).
_BIG = 2.0 ** 52


class Lookup:
    """Lookups on a lattice over a box of cells: site_index, cell_of and site_at."""

    # Precomputed at build time: extents, strides, boundary kinds, the inverse basis rows, the
    # metric M^T M and the fractional positions as plain Python numbers.
    _what: str
    _d: int
    _n: int
    _num_sites: int
    _extent: tuple[int, ...]
    _stride: tuple[int, ...]
    _wraps: tuple[bool, ...]
    _all_periodic: bool
    _inverse: tuple[tuple[float, ...], ...]
    _row_norms: tuple[float, ...]
    _metric: tuple[tuple[float, ...], ...]
    _frac: tuple[tuple[float, ...], ...]
    _tolerance_limit: float
    _extent_array: IntArray
    _stride_array: IntArray
    _wraps_array: npt.NDArray[np.bool_]

    def _init_lookup(self, lattice: Lattice, box: Box, what: str = "the lattice") -> None:
        from ._shells import nearest_distance

        d, n = lattice.dimension, lattice.num_sublattices
        self._what = what
        self._d = d
        self._n = n
        self._extent = box.extent
        stride = [1]
        for e in box.extent[:-1]:
            stride.append(stride[-1] * e)
        self._stride = tuple(stride)
        self._num_sites = math.prod(box.extent) * n
        self._wraps = tuple(k == Boundary.Periodic for k in box.boundary)
        self._all_periodic = all(self._wraps)
        matrix = lattice.matrix()
        inverse = np.linalg.inv(matrix)
        self._inverse = tuple(tuple(float(x) for x in row) for row in inverse)
        self._row_norms = tuple(float(x) for x in np.linalg.norm(inverse, axis=1))
        self._metric = tuple(tuple(float(x) for x in row) for row in matrix.T @ matrix)
        self._frac = lattice.positions
        # Below half the nearest-neighbour distance at most one site is that close to a point, and
        # below 1 / (2 |row of M^-1|) rounding the fractional position finds that site's cell.
        self._tolerance_limit = min(nearest_distance(lattice) / 2, 1 / (2 * max(self._row_norms)))
        self._extent_array = np.array(box.extent, dtype=np.int64)
        self._stride_array = np.array(stride, dtype=np.int64)
        self._wraps_array = np.array(self._wraps, dtype=bool)
        if self._num_sites >= 2 ** 62:
            raise ValueError(f"the box holds {self._num_sites} sites, more than 64-bit site numbers can hold")

    # site_index --------------------------------------------------------------------------------

    @overload
    def site_index(self, cell: Iterable[SupportsIndex], sublattice: SupportsIndex) -> int: ...
    @overload
    def site_index(self, cell: npt.ArrayLike, sublattice: npt.ArrayLike) -> int | IntArray: ...

    def site_index(self, cell: Any, sublattice: Any) -> int | IntArray:
        """Number of sublattice `sublattice` of cell `cell` = (x0, x1, …). On a periodic direction
        the cell component wraps around (-1 is the last cell); on an open one a component outside
        0 … extent - 1 raises ValueError. Arrays work too: cells of shape (..., d) and sublattices
        broadcast against (...), giving an int64 array."""
        if type(sublattice) is int and (type(cell) is tuple or type(cell) is list) and len(cell) == self._d:
            s = sublattice
            n = self._n
            if 0 <= s < n:
                e = self._extent
                d = self._d
                if d == 2:
                    x0, x1 = cell
                    if 0 <= x0 < e[0] and 0 <= x1 < e[1]:
                        r = (x0 + e[0] * x1) * n + s
                        if type(r) is int:
                            return r
                elif d == 1:
                    x0 = cell[0]
                    if 0 <= x0 < e[0]:
                        r = x0 * n + s
                        if type(r) is int:
                            return r
                elif d == 3:
                    x0, x1, x2 = cell
                    if 0 <= x0 < e[0] and 0 <= x1 < e[1] and 0 <= x2 < e[2]:
                        r = (x0 + e[0] * (x1 + e[1] * x2)) * n + s
                        if type(r) is int:
                            return r
        if isinstance(cell, np.ndarray) or isinstance(sublattice, np.ndarray):
            found = self._site_index_array(cell, sublattice)
            return int(found) if found.ndim == 0 else found
        if isinstance(cell, Iterable):
            items = list(cell)
            if items and isinstance(items[0], (Iterable, np.ndarray)):
                return self._site_index_array(items, sublattice)
            return self._site_index_scalar(items, sublattice)
        raise TypeError(f"cell must be a sequence of {self._d} ints or an array of them, not {type(cell).__name__}")

    def _site_index_scalar(self, items: list[Any], sublattice: Any) -> int:
        x = tuple(operator.index(v) for v in items)
        if len(x) != self._d:
            raise ValueError(f"{self._what} is {self._d}-dimensional: cell needs {self._d} values, got {len(x)}")
        s = operator.index(sublattice)
        if not 0 <= s < self._n:
            raise ValueError(f"{self._what} has sublattices 0 to {self._n - 1}, got {s}")
        index = 0
        for i, (v, e, stride, wraps) in enumerate(zip(x, self._extent, self._stride, self._wraps)):
            if not 0 <= v < e:
                if not wraps:
                    raise ValueError(f"cell {list(x)} lies outside the open extent: cell component {i} is {v}, "
                                     f"valid 0 to {e - 1}")
                v %= e
            index += v * stride
        return index * self._n + s

    def _site_index_array(self, cell: npt.ArrayLike, sublattice: npt.ArrayLike) -> IntArray:
        cells = _integers(cell, "cell")
        subs = _integers(sublattice, "sublattice")
        if cells.ndim == 0 or cells.shape[-1] != self._d:
            raise ValueError(f"{self._what} is {self._d}-dimensional: cells need {self._d} values along their last "
                             f"axis, got shape {cells.shape}")
        if subs.size and (int(subs.min()) < 0 or int(subs.max()) >= self._n):
            bad = int(subs.min()) if int(subs.min()) < 0 else int(subs.max())
            raise ValueError(f"{self._what} has sublattices 0 to {self._n - 1}, got {bad}")
        d = self._d
        if cells.size:
            # per direction, a strided column (NumPy reduces it far faster than along axis 0)
            low = [int(cells[..., i].min()) for i in range(d)]
            high = [int(cells[..., i].max()) for i in range(d)]
            outside = [lo < 0 or hi >= e for lo, hi, e in zip(low, high, self._extent)]
            if any(outside):
                for i in range(d):
                    if outside[i] and not self._wraps[i]:
                        v = low[i] if low[i] < 0 else high[i]
                        raise ValueError(f"a cell lies outside the open extent: cell component {i} is {v}, valid 0 "
                                         f"to {self._extent[i] - 1}")
                if max(max(abs(lo), abs(hi)) for lo, hi in zip(low, high)) >= 2 ** 62 // max(self._num_sites, 1):
                    raise ValueError("cell components too large for 64-bit site numbers")
                cells = np.where(np.array(outside), cells % self._extent_array, cells)
        # Horner's scheme from the slowest direction, in place on one new array.
        index = cells[..., d - 1] * (self._extent[d - 2] if d > 1 else self._n)
        for i in range(d - 2, -1, -1):   # over the directions
            index += cells[..., i]
            index *= self._extent[i - 1] if i > 0 else self._n
        if subs.shape == index.shape and isinstance(index, np.ndarray):
            index += subs
            return index
        return np.asarray(index + subs, dtype=np.int64)

    # cell_of -----------------------------------------------------------------------------------

    @overload
    def cell_of(self, site: SupportsIndex) -> tuple[tuple[int, ...], int]: ...
    @overload
    def cell_of(self, site: npt.ArrayLike) -> tuple[tuple[int, ...], int] | tuple[IntArray, IntArray]: ...

    def cell_of(self, site: Any) -> tuple[tuple[int, ...], int] | tuple[IntArray, IntArray]:
        """The (cell vector, sublattice) of a site: the reverse of site_index. An array of sites
        gives an (..., d) int64 array of cells and an (...) array of sublattices."""
        if type(site) is int and 0 <= site < self._num_sites:
            c, s = divmod(site, self._n)
            d = self._d
            e = self._extent
            if d == 2:
                x1, x0 = divmod(c, e[0])
                return (x0, x1), s
            if d == 1:
                return (c,), s
            if d == 3:
                c, x0 = divmod(c, e[0])
                x2, x1 = divmod(c, e[1])
                return (x0, x1, x2), s
        if isinstance(site, np.ndarray):
            return self._cell_of_array(site)
        if isinstance(site, Iterable):
            return self._cell_of_array(list(site))
        i = operator.index(site)
        if not 0 <= i < self._num_sites:
            raise ValueError(f"site {i} does not exist: {self._what} has sites 0 to {self._num_sites - 1}")
        rest, s = divmod(i, self._n)
        cell = []
        for length in self._extent:
            rest, x = divmod(rest, length)
            cell.append(x)
        return tuple(cell), s

    def _cell_of_array(self, site: npt.ArrayLike) -> tuple[IntArray, IntArray]:
        sites = _integers(site, "site")
        if sites.size and (int(sites.min()) < 0 or int(sites.max()) >= self._num_sites):
            bad = int(sites.min()) if int(sites.min()) < 0 else int(sites.max())
            raise ValueError(f"site {bad} does not exist: {self._what} has sites 0 to {self._num_sites - 1}")
        c, s = np.divmod(sites, self._n)
        cells = np.empty(sites.shape + (self._d,), dtype=np.int64)
        for i, e in enumerate(self._extent):   # over the d directions
            if i == self._d - 1:
                cells[..., i] = c
            else:
                c, cells[..., i] = np.divmod(c, e)
        return cells, s

    # site_at -----------------------------------------------------------------------------------

    @overload
    def site_at(self, position: Iterable[SupportsFloat], tolerance: float = 1e-6) -> int: ...
    @overload
    def site_at(self, position: npt.ArrayLike, tolerance: float = 1e-6) -> int | IntArray: ...

    def site_at(self, position: Any, tolerance: float = 1e-6) -> int | IntArray:
        """Number of the site within `tolerance` of the real-space point `position`, or ValueError
        when there is none. On a periodic direction a point outside the box finds the periodic
        image inside it, so a site's coordinate plus a bond vector finds the neighbour across the
        boundary; on an open direction it finds nothing. An (..., d) array of points gives an
        int64 array of sites."""
        if not 0 < tolerance < self._tolerance_limit:
            raise ValueError(f"tolerance must be positive and below {self._tolerance_limit:.6g} for {self._what}, "
                             f"got {tolerance}")
        if isinstance(position, np.ndarray):
            if position.ndim > 1:
                return self._site_at_array(position, tolerance)
            position = position.tolist()
        elif not (type(position) is tuple or type(position) is list):
            items = list(position)
            if items and isinstance(items[0], (Iterable, np.ndarray)):
                return self._site_at_array(np.asarray(items, dtype=np.float64), tolerance)
            position = items
        d = self._d
        if len(position) != d:
            raise ValueError(f"{self._what} is {d}-dimensional: position needs {d} values, got {len(position)}")
        inv = self._inverse
        g = self._metric
        tol2 = tolerance * tolerance
        if d == 2:
            p0, p1 = position
            f0 = inv[0][0] * p0 + inv[0][1] * p1
            f1 = inv[1][0] * p0 + inv[1][1] * p1
            if not (-_BIG < f0 < _BIG and -_BIG < f1 < _BIG):   # NaN, infinities
                raise ValueError(f"no site of {self._what} within {tolerance} of position {list(position)}")
            w0 = tolerance * self._row_norms[0]
            for s, (a0, a1) in enumerate(self._frac):
                u0 = f0 - a0
                x0 = round(u0)
                r0 = u0 - x0
                if -w0 <= r0 <= w0:
                    u1 = f1 - a1
                    x1 = round(u1)
                    r1 = u1 - x1
                    if g[0][0] * r0 * r0 + 2 * g[0][1] * r0 * r1 + g[1][1] * r1 * r1 <= tol2:
                        e = self._extent
                        if 0 <= x0 < e[0] and 0 <= x1 < e[1]:
                            return int((x0 + e[0] * x1) * self._n + s)
                        return self._located(s, (x0, x1), position)
        elif d == 3:
            p0, p1, p2 = position
            f0 = inv[0][0] * p0 + inv[0][1] * p1 + inv[0][2] * p2
            f1 = inv[1][0] * p0 + inv[1][1] * p1 + inv[1][2] * p2
            f2 = inv[2][0] * p0 + inv[2][1] * p1 + inv[2][2] * p2
            if not (-_BIG < f0 < _BIG and -_BIG < f1 < _BIG and -_BIG < f2 < _BIG):
                raise ValueError(f"no site of {self._what} within {tolerance} of position {list(position)}")
            w0 = tolerance * self._row_norms[0]
            w1 = tolerance * self._row_norms[1]
            for s, (a0, a1, a2) in enumerate(self._frac):
                u0 = f0 - a0
                x0 = round(u0)
                r0 = u0 - x0
                if -w0 <= r0 <= w0:
                    u1 = f1 - a1
                    x1 = round(u1)
                    r1 = u1 - x1
                    if -w1 <= r1 <= w1:
                        u2 = f2 - a2
                        x2 = round(u2)
                        r2 = u2 - x2
                        if (g[0][0] * r0 * r0 + g[1][1] * r1 * r1 + g[2][2] * r2 * r2
                                + 2 * (g[0][1] * r0 * r1 + g[0][2] * r0 * r2 + g[1][2] * r1 * r2)) <= tol2:
                            e = self._extent
                            if 0 <= x0 < e[0] and 0 <= x1 < e[1] and 0 <= x2 < e[2]:
                                return int((x0 + e[0] * (x1 + e[1] * x2)) * self._n + s)
                            return self._located(s, (x0, x1, x2), position)
        elif d == 1:
            f0 = inv[0][0] * position[0]
            if not -_BIG < f0 < _BIG:
                raise ValueError(f"no site of {self._what} within {tolerance} of position {list(position)}")
            for s, (a0,) in enumerate(self._frac):
                u0 = f0 - a0
                x0 = round(u0)
                r0 = u0 - x0
                if g[0][0] * r0 * r0 <= tol2:
                    return self._located(s, (x0,), position)
        else:
            p = [float(v) for v in position]
            f = [math.fsum(m * v for m, v in zip(row, p)) for row in inv]
            for s, a in enumerate(self._frac):
                u = [fi - ai for fi, ai in zip(f, a)]
                if not all(-_BIG < v < _BIG for v in u):
                    break
                x = [round(v) for v in u]
                r = [v - xi for v, xi in zip(u, x)]
                if sum(r[i] * g[i][j] * r[j] for i in range(d) for j in range(d)) <= tol2:
                    return self._located(s, tuple(x), position)
        raise ValueError(f"no site of {self._what} within {tolerance} of position {list(position)}")

    def _located(self, s: int, x: tuple[int, ...], position: Any) -> int:
        e = self._extent
        index = 0
        for i, (v, stride) in enumerate(zip(x, self._stride)):
            if not 0 <= v < e[i]:
                if not self._wraps[i]:
                    raise ValueError(f"position {list(position)} lies outside the open extent: cell component {i} "
                                     f"is {v}, valid 0 to {e[i] - 1}")
                v %= e[i]
            index += v * stride
        return index * self._n + s

    def _site_at_array(self, position: npt.ArrayLike, tolerance: float) -> IntArray:
        points = np.asarray(position, dtype=np.float64)
        d, n = self._d, self._n
        if points.shape[-1] != d:
            raise ValueError(f"{self._what} is {d}-dimensional: positions need {d} values along their last axis, "
                             f"got shape {points.shape}")
        shape = points.shape[:-1]
        flat = points.reshape(-1, d)
        frac = flat @ np.array(self._inverse).T
        matrix_t = np.linalg.inv(np.array(self._inverse)).T
        positions = np.array(self._frac, dtype=np.float64).reshape(n, d)
        found = np.full(len(flat), -1, dtype=np.int64)
        for s in range(n):   # over the sublattices
            u = frac - positions[s]
            u -= np.rint(u)
            miss = u @ matrix_t   # real-space gap to the nearest site of sublattice s
            gap = miss[:, 0] * miss[:, 0]
            for i in range(1, d):   # over the directions
                gap += miss[:, i] * miss[:, i]
            found[gap <= tolerance * tolerance] = s
        missing = np.flatnonzero(found < 0)
        if len(missing):
            raise ValueError(f"no site of {self._what} within {tolerance} of position "
                             f"{flat[missing[0]].tolist()}")
        cells = np.rint(frac - positions[found])
        if np.any(np.abs(cells) >= 2 ** 62 // max(self._num_sites, 1)):
            raise ValueError("a position lies too far away for 64-bit site numbers")
        return self._site_index_array(cells.astype(np.int64), found).reshape(shape)


def _integers(value: npt.ArrayLike, what: str) -> IntArray:
    array = np.asarray(value)
    if array.dtype == np.bool_ or not np.issubdtype(array.dtype, np.integer):
        if array.size == 0:
            return array.astype(np.int64)
        raise TypeError(f"{what} values must be integers, got an array of {array.dtype}")
    if array.dtype == np.uint64 and array.size and int(array.max()) >= 2 ** 63:
        raise ValueError(f"{what} values too large for 64-bit site numbers")
    return array.astype(np.int64, copy=False)


def _standard_lookup(name: str, extent: ExtentLike, boundary: BoundaryLike | Iterable[BoundaryLike]) -> Lookup:
    from ._entries import check_name
    from ._lattice import Lattice

    lattice = Lattice.standard(check_name(name))
    box = box_of(lattice.dimension, extent, boundary, repr(name))
    return _lookup_of(lattice, box, repr(name))


_CACHE: dict[tuple[Any, ...], Lookup] = {}


def _lookup_of(lattice: Lattice, box: Box, what: str) -> Lookup:
    key = (lattice.name, box.extent, tuple(k == Boundary.Periodic for k in box.boundary), what)
    found = _CACHE.get(key)
    if found is None:
        if len(_CACHE) > 256:
            _CACHE.clear()
        found = Lookup()
        found._init_lookup(lattice, box, what)
        _CACHE[key] = found
    return found


_BY_NAME: dict[tuple[Any, ...], Lookup] = {}


def _named(name: str, extent: ExtentLike, boundary: BoundaryLike | Iterable[BoundaryLike]) -> Lookup:
    # The usual call, extent a list or tuple of ints and boundary a string, finds its lookup by
    # those values; anything else takes the checked path.
    if type(boundary) is str and (type(extent) is list or type(extent) is tuple) \
            and all(type(x) is int for x in extent):
        key = (name, *extent, boundary)
        found = _BY_NAME.get(key)
        if found is None:
            found = _standard_lookup(name, extent, boundary)
            if len(_BY_NAME) > 256:
                _BY_NAME.clear()
            _BY_NAME[key] = found
        return found
    return _standard_lookup(name, extent, boundary)


def site_index(name: str, extent: ExtentLike, cell: Iterable[SupportsIndex], sublattice: SupportsIndex,
               boundary: BoundaryLike | Iterable[BoundaryLike] = "periodic") -> int:
    """Index of sublattice `sublattice` in cell `cell` = (x0, x1, …) of `graph(name, extent,
    boundary)`. On a periodic direction the cell component wraps around (-1 is the last cell);
    on an open one a component outside 0 … extent - 1 raises ValueError."""
    lookup = _named(name, extent, boundary)
    if type(cell) is tuple or type(cell) is list:
        result = lookup.site_index(cell, sublattice)
        if type(result) is int:
            return result
    return lookup._site_index_scalar(list(cell), sublattice)


def site_at(name: str, extent: ExtentLike, position: Iterable[SupportsFloat],
            boundary: BoundaryLike | Iterable[BoundaryLike] = "periodic", tolerance: float = 1e-6) -> int:
    """Index of the site of `graph(name, extent, boundary)` within `tolerance` of the real-space
    point `position`, or ValueError when there is none. On a periodic direction a point outside
    the box finds the periodic image inside it, so a site's coordinate plus a bond vector finds
    the neighbour across the boundary; on an open direction it finds nothing."""
    lookup = _named(name, extent, boundary)
    p = [float(v) for v in position]
    result = lookup.site_at(p, float(tolerance))
    assert isinstance(result, int)
    return result
