"""Bond geometry of a built lattice (displacements, windings) and the Peierls phases of a uniform
field, checked against references computed independently: a per-bond loop over the construction
order (whose edges must be the graph's), coordinate differences modulo the box periods, the flux
through every face of the planar embedding, and the Hofstadter spectrum of Harper's equation."""

import math

import pytest

np = pytest.importorskip("numpy")

import morvane_lattices as ml  # noqa: E402
from morvane_lattices._bond_geometry import bond_origin  # noqa: E402
from morvane_lattices._lattice import BuiltLattice, CellBonds  # noqa: E402


def cell_bonds(rows):
    """CellBonds from (source, target, offset, type) rows."""
    return CellBonds(np.array([r[0] for r in rows], dtype=np.int64), np.array([r[1] for r in rows], dtype=np.int64),
                     np.array([r[2] for r in rows], dtype=np.int64).reshape(len(rows), -1),
                     np.array([r[3] for r in rows], dtype=np.int32))


def built(lattice, extent, boundary, rows):
    return BuiltLattice(lattice, extent, boundary, cell_bonds(rows))


# Long bonds, bonds winding in both directions, same-sublattice bonds that become self loops on
# small extents, on an oblique two-site cell.
OBLIQUE = ml.Lattice([[1.0, 0.3], [0.1, 0.9]], [[0.0, 0.0], [0.5, 0.25]])
LONG = [(0, 0, [1, 0], 0), (0, 1, [0, 0], 0), (1, 1, [0, 2], 1), (0, 0, [2, 1], 1), (1, 0, [-3, 1], 2),
        (0, 1, [-1, -2], 2)]


def reference(b):
    """Every bond in the construction order, by a loop: (source, target, displacement, winding,
    cell, unit-cell bond)."""
    lat, bonds = b.lattice, b.cell_bonds
    d, n = lat.dimension, lat.num_sublattices
    m, frac = lat.matrix(), lat.fractional_positions()
    out = []
    for c in range(b.num_cells):
        x, rest = [], c
        for e in b.extent:
            x.append(rest % e)
            rest //= e
        for k in range(len(bonds)):
            s, t, o = int(bonds.source[k]), int(bonds.target[k]), [int(v) for v in bonds.offset[k]]
            y, w = [], []
            for i in range(d):
                reach = x[i] + o[i]
                if not b.periodic[i] and not 0 <= reach < b.extent[i]:
                    break
                w.append(math.floor(reach / b.extent[i]) if b.periodic[i] else 0)
                y.append(reach - w[-1] * b.extent[i])
            else:
                target_cell = sum(v * math.prod(b.extent[:i]) for i, v in enumerate(y))
                if target_cell == c and s == t:
                    continue
                disp = m @ (np.array(o, dtype=float) + frac[t] - frac[s])
                out.append((c * n + s, target_cell * n + t, disp, w, c, k))
    return out


CASES = [
    (ml.Lattice.standard("chain"), 1, "periodic", 2),
    (ml.Lattice.standard("chain"), 2, "periodic", 3),
    (ml.Lattice.standard("square"), (1, 2), "periodic", 2),
    (ml.Lattice.standard("square"), (2, 2), ("periodic", "open"), 2),
    (ml.Lattice.standard("honeycomb"), (2, 1), "periodic", 1),
    (ml.Lattice.standard("kagome"), (3, 2), ("open", "periodic"), 2),
    (ml.Lattice.standard("triangular"), (2, 3), "open", 3),
    (ml.Lattice.standard("bcc"), (1, 2, 2), "periodic", 2),
    (ml.Lattice.standard("pyrochlore"), (2, 1, 2), ("periodic", "open", "periodic"), 1),
    (ml.Lattice.standard("simple_cubic"), (3, 2, 1), ("open", "periodic", "periodic"), 3),
]


@pytest.mark.parametrize("lattice, extent, boundary, order", CASES)
def test_displacements_and_windings_match_the_construction_loop(lattice, extent, boundary, order):
    b = lattice.build(extent, boundary, max_order=order)
    ref = reference(b)
    edges = b.graph.edges().reshape(-1, 2)
    assert edges.tolist() == [[s, t] for s, t, *_ in ref]          # the loop is the graph's own order
    assert len(ref) == b.graph.num_bonds
    d = lattice.dimension
    disp, wind = b.displacements(), b.windings()
    assert disp.shape == (len(ref), d) and disp.dtype == np.float64
    assert wind.shape == (len(ref), d) and wind.dtype == np.int64
    if ref:
        assert np.allclose(disp, [r[2] for r in ref], rtol=0, atol=1e-12)
        assert wind.tolist() == [r[3] for r in ref]
        cells, ks = bond_origin(b)
        assert cells.tolist() == [r[4] for r in ref] and ks.tolist() == [r[5] for r in ref]


@pytest.mark.parametrize("extent, boundary", [
    ((1, 1), "periodic"), ((1, 2), "periodic"), ((2, 1), "periodic"), ((2, 2), "periodic"), ((3, 3), "periodic"),
    ((4, 3), ("periodic", "open")), ((1, 5), ("open", "periodic")), ((4, 5), "open"), ((1, 1), "open"),
])
def test_long_bonds_and_self_loops_on_small_extents(extent, boundary):
    b = built(OBLIQUE, extent, boundary, LONG)
    ref = reference(b)
    assert b.graph.edges().reshape(-1, 2).tolist() == [[s, t] for s, t, *_ in ref]
    assert np.allclose(b.displacements().reshape(-1, 2), np.array([r[2] for r in ref]).reshape(-1, 2),
                       rtol=0, atol=1e-12)
    assert b.windings().reshape(-1, 2).tolist() == [r[3] for r in ref]
    if extent == (1, 1) and boundary == "periodic":
        # only the self loops are gone: the parallel bonds onto the other sublattice stay, each
        # with its own displacement, which coordinates cannot tell apart
        assert b.graph.num_bonds == 3 and len({tuple(np.round(v, 9)) for v in b.displacements()}) == 3


@pytest.mark.parametrize("lattice, extent, boundary, order", [
    (ml.Lattice.standard("kagome"), (9, 7), "periodic", 3),
    (ml.Lattice.standard("honeycomb"), (8, 6), ("open", "periodic"), 3),
    (ml.Lattice.standard("fcc"), (5, 4, 6), ("periodic", "periodic", "open"), 2),
    (OBLIQUE, (11, 13), "periodic", None),
    (OBLIQUE, (11, 13), "open", None),
])
def test_displacements_differ_from_coordinate_differences_by_the_winding_periods(lattice, extent, boundary, order):
    b = lattice.build(extent, boundary, max_order=order) if order else built(lattice, extent, boundary, LONG)
    xy = b.graph.coordinates()
    ends = b.graph.edges().reshape(-1, 2).astype(np.intp)
    gap = b.displacements() - (xy[ends[:, 1]] - xy[ends[:, 0]])
    cells = np.linalg.solve(lattice.matrix(), gap.T).T / np.array(extent)     # whole periods, per direction
    periods = np.round(cells)
    assert np.allclose(cells, periods, rtol=0, atol=1e-9)
    assert np.array_equal(periods.astype(np.int64), b.windings())
    assert not np.any(periods[:, [not p for p in b.periodic]])
    # the bonds that cross a boundary are those an open box drops
    open_box = lattice.build(extent, "open", max_order=order) if order else built(lattice, extent, "open", LONG)
    assert int(np.count_nonzero(periods.any(axis=1))) == b.graph.num_bonds - open_box.graph.num_bonds
    # and coordinates alone see the displacement of the bonds that do not cross
    assert np.allclose(gap[~periods.any(axis=1)], 0.0, rtol=0, atol=1e-9)


# --- flux through every face --------------------------------------------------------------------

def minimum_image(b):
    """Bond vectors from coordinates alone: the shortest image over the box periods."""
    xy = b.graph.coordinates()
    ends = b.graph.edges().reshape(-1, 2).astype(np.intp)
    raw = xy[ends[:, 1]] - xy[ends[:, 0]]
    m = b.lattice.matrix()
    shifts = [np.array([n0 * b.extent[0] if b.periodic[0] else 0, n1 * b.extent[1] if b.periodic[1] else 0])
              for n0 in (-1, 0, 1) for n1 in (-1, 0, 1)]
    images = np.stack([raw + m @ s for s in shifts])                         # (9, bonds, 2)
    best = np.argmin(np.hypot(images[..., 0], images[..., 1]), axis=0)
    return ends, images[best, np.arange(len(raw))]


def faces(b, phases):
    """The faces of the planar embedding of the graph (straight bonds), each walked with the face
    on its left: (sum of hopping phases around it, signed area, whether its lifted walk closes)."""
    ends, vec = minimum_image(b)
    nb = len(ends)
    origin = np.concatenate([ends[:, 0], ends[:, 1]])            # half-edge h < nb: bond h forward
    dest = np.concatenate([ends[:, 1], ends[:, 0]])
    step = np.concatenate([vec, -vec])
    phase = np.concatenate([phases, -phases])
    angle = np.arctan2(step[:, 1], step[:, 0])
    order = np.lexsort((angle, origin))
    counts = np.bincount(origin, minlength=b.num_sites)
    starts = np.cumsum(counts) - counts
    rank = np.empty(2 * nb, dtype=np.int64)
    rank[order] = np.arange(2 * nb) - starts[origin[order]]
    twin = np.concatenate([np.arange(nb, 2 * nb), np.arange(nb)])
    # next half-edge: the one just clockwise of the twin around the vertex reached
    t = twin
    following = order[starts[dest] + (rank[t] - 1) % counts[dest]]
    assert np.array_equal(origin[following], dest)
    seen = np.zeros(2 * nb, dtype=bool)
    result = []
    for h0 in range(2 * nb):
        if seen[h0]:
            continue
        total, area, pos, h = 0.0, 0.0, np.zeros(2), h0
        while not seen[h]:
            seen[h] = True
            total += phase[h]
            nxt = pos + step[h]
            area += 0.5 * (pos[0] * nxt[1] - pos[1] * nxt[0])
            pos, h = nxt, following[h]
        assert h == h0
        result.append((total, area, bool(np.allclose(pos, 0.0, atol=1e-9))))
    return result


def wrapped(x):
    return (np.asarray(x) + np.pi) % (2 * np.pi) - np.pi


def torus_area(b):
    return abs(np.linalg.det(b.lattice.matrix())) * math.prod(b.extent)


TRIANGULATED = [(0, 0, [1, 0], 0), (0, 0, [0, 1], 0), (0, 0, [1, 1], 0)]
PLANAR = [
    ("square", None), ("triangular", None), ("honeycomb", None), ("kagome", None), ("lieb", None),
    (ml.Lattice([[0.0, 1.0], [1.0, 0.0]], [[0.0, 0.0]]), None),                 # left-handed basis
    (ml.Lattice([[1.3, 0.4], [0.2, 0.9]], [[0.0, 0.0]]), TRIANGULATED),         # oblique, triangulated
    (ml.Lattice([[1.3, 0.4], [0.2, -0.9]], [[0.0, 0.0]]), TRIANGULATED),        # and left-handed
]


def make(lattice, rows, extent, boundary):
    lattice = ml.Lattice.standard(lattice) if isinstance(lattice, str) else lattice
    return lattice.build(extent, boundary) if rows is None else built(lattice, extent, boundary, rows)


@pytest.mark.parametrize("lattice, rows", PLANAR)
@pytest.mark.parametrize("extent, quanta", [((4, 5), 7), ((3, 6), -5), ((5, 4), 1)])
def test_flux_through_every_face_of_a_torus(lattice, rows, extent, quanta):
    b = make(lattice, rows, extent, "periodic")
    field = 2 * np.pi * quanta / torus_area(b)
    found = faces(b, b.peierls_phases(field))
    assert b.num_sites - b.graph.num_bonds + len(found) == 0      # a cellular embedding of the torus
    flux = np.array([f[0] for f in found])
    area = np.array([f[1] for f in found])
    assert all(f[2] for f in found) and np.all(area > 0)
    assert np.isclose(area.sum(), torus_area(b), rtol=1e-12, atol=0)
    # every face, also those across the boundary, holds B times its own area
    assert np.abs(wrapped(flux - field * area)).max() < 1e-10
    assert np.isclose(wrapped(flux.sum()), 0.0, atol=1e-9)


@pytest.mark.parametrize("lattice, rows", PLANAR)
@pytest.mark.parametrize("boundary", ["open", ("periodic", "open"), ("open", "periodic")])
def test_flux_through_every_face_with_open_boundaries(lattice, rows, boundary):
    b = make(lattice, rows, (5, 4), boundary)
    field = 0.37                                                  # any field: no closed surface
    found = faces(b, b.peierls_phases(field))
    inner = [f for f in found if f[2] and f[1] > 0]
    # the open box has one outer face; a cylinder two, at its ends, which do not close
    assert len(found) - len(inner) == (1 if boundary == "open" else 2)
    flux = np.array([f[0] for f in inner])
    area = np.array([f[1] for f in inner])
    assert np.abs(wrapped(flux - field * area)).max() < 1e-10
    crossing = b.windings().any(axis=1)
    assert crossing.any() == (boundary != "open")


@pytest.mark.parametrize("extent, boundary", [((5, 4), "periodic"), ((6, 7), ("open", "periodic")),
                                              ((7, 3), ("periodic", "open")), ((6, 5), "open")])
def test_flux_of_long_bonds_winding_in_both_directions(extent, boundary):
    # loops made of one long bond (types 1 and 2) and the staircase of short bonds back
    lattice = ml.Lattice([[1.0, 0.3], [0.1, 0.9]], [[0.0, 0.0]])
    rows = [(0, 0, [1, 0], 0), (0, 0, [0, 1], 0), (0, 0, [2, 1], 1), (0, 0, [-1, 3], 2)]
    b = built(lattice, extent, boundary, rows)
    periodic_box = all(b.periodic)
    field = 2 * np.pi * 3 / torus_area(b) if periodic_box else 0.61
    phases = b.peierls_phases(field)
    ends = b.graph.edges().reshape(-1, 2).tolist()
    types = b.graph.bond_types()
    short = {}
    for j, ((s, t), k) in enumerate(zip(ends, types)):
        if k == 0:
            short[(s, t)] = phases[j]
            short[(t, s)] = -phases[j]
    l0, l1 = extent
    m = lattice.matrix()
    checked = 0
    for j, ((s, t), k) in enumerate(zip(ends, types)):
        if k == 0:
            continue
        o = rows[k + 1][2]
        x = [s % l0, s // l0]
        points = [np.zeros(2), m @ np.array(o, dtype=float)]
        total = phases[j]
        cell = [x[0] + o[0], x[1] + o[1]]
        for i in (0, 1):
            while cell[i] != x[i]:
                nxt = list(cell)
                nxt[i] += -1 if cell[i] > x[i] else 1
                a = (cell[0] % l0) + l0 * (cell[1] % l1)
                c = (nxt[0] % l0) + l0 * (nxt[1] % l1)
                total += short[(a, c)]
                points.append(points[-1] + m @ (np.array(nxt) - cell))
                cell = nxt
        assert np.allclose(points[-1], 0.0, atol=1e-12)
        p = np.array(points)
        area = 0.5 * np.sum(p[:-1, 0] * p[1:, 1] - p[:-1, 1] * p[1:, 0])
        assert abs(wrapped(total - field * area)) < 1e-10
        checked += 1
    assert checked == int(np.count_nonzero(types))
    if periodic_box:
        w = b.windings()[np.asarray(types) != 0]
        assert (w[:, 0] != 0).any() and (w[:, 1] != 0).any() and (w != 0).all(axis=1).any()


# --- Hofstadter -------------------------------------------------------------------------------

def harper(p, q, l0, l1, twist=(0.0, 0.0)):
    """The textbook spectrum on an l0 x l1 torus (q divides l0): Landau gauge A = (0, B x), magnetic
    cell q x 1, hopping −1 and flux 2π p/q per plaquette. Bloch functions e^{i k·r} u(x mod q)
    with k_x = (2π n − θ0)/l0 (n < l0/q: k_x is defined modulo 2π/q) and k_y = (2π m − θ1)/l1."""
    alpha = p / q
    energies = []
    for n in range(l0 // q):
        kx = (2 * np.pi * n - twist[0]) / l0
        for mm in range(l1):
            ky = (2 * np.pi * mm - twist[1]) / l1
            h = np.zeros((q, q), dtype=complex)
            for j in range(q):
                h[j, j] += -2 * np.cos(ky - 2 * np.pi * alpha * j)
                h[(j + 1) % q, j] += -np.exp(-1j * kx)
                h[j, (j + 1) % q] += -np.exp(1j * kx)
            energies.extend(np.linalg.eigvalsh(h))
    return np.sort(energies)


def tight_binding(b, phases):
    """H = −Σ exp(i·angle) c†_t c_s + h.c."""
    ends = b.graph.edges().reshape(-1, 2).astype(np.intp)
    h = np.zeros((b.num_sites, b.num_sites), dtype=complex)
    hop = -np.exp(1j * phases)
    np.add.at(h, (ends[:, 1], ends[:, 0]), hop)
    np.add.at(h, (ends[:, 0], ends[:, 1]), hop.conj())
    return h


@pytest.mark.parametrize("p, q, extent", [(1, 3, (6, 6)), (2, 5, (10, 5)), (1, 4, (8, 4)), (3, 7, (7, 7)),
                                          (-1, 3, (6, 3)), (1, 2, (4, 6)), (1, 3, (4, 6)), (0, 1, (5, 3))])
def test_square_lattice_has_the_hofstadter_spectrum(p, q, extent):
    b = ml.Lattice.standard("square").build(extent)
    l0, l1 = extent
    h = tight_binding(b, b.peierls_phases(2 * np.pi * p / q))
    assert np.allclose(h, h.conj().T, rtol=0, atol=0)
    # a rotation by 90° maps the l0 x l1 torus onto the l1 x l0 one with the same flux
    ref = harper(p, q, l0, l1) if l0 % q == 0 else harper(p, q, l1, l0)
    assert np.abs(np.linalg.eigvalsh(h) - ref).max() < 1e-10


@pytest.mark.parametrize("p, q, extent, twist", [(1, 3, (6, 4), (0.3, 1.1)), (2, 5, (5, 5), (-0.8, 0.45))])
def test_twisted_boundaries_shift_the_hofstadter_momenta(p, q, extent, twist):
    b = ml.Lattice.standard("square").build(extent)
    phases = b.peierls_phases(2 * np.pi * p / q) + b.windings() @ np.array(twist)
    energies = np.linalg.eigvalsh(tight_binding(b, phases))
    assert np.abs(energies - harper(p, q, *extent, twist)).max() < 1e-10
    assert np.abs(energies - harper(p, q, *extent)).max() > 1e-3          # the twist is seen


# --- fields refused -------------------------------------------------------------------------

def test_field_off_the_flux_quantum_names_the_nearest_allowed_fields():
    b = ml.Lattice.standard("kagome").build((6, 6))
    area = 36 * math.sqrt(3) / 2
    with pytest.raises(ValueError, match="whole number of flux quanta") as info:
        b.peierls_phases(0.1)                                     # 0.496 flux quanta
    text = str(info.value)
    for k in (0, 1):
        assert f"{2 * math.pi * k / area:.12g}" in text
    # a quantised field off by rounding is taken as the exact one
    assert np.array_equal(b.peierls_phases(2 * math.pi / area * (1 + 1e-13)), b.peierls_phases(2 * math.pi / area))
    with pytest.raises(ValueError) as info:
        b.peierls_phases(-7.3)                                    # -36.2 flux quanta
    for k in (-37, -36):
        assert f"{2 * math.pi * k / area:.12g}" in str(info.value)
    # without a closed surface any field is allowed
    for boundary in ("open", ("open", "periodic"), ("periodic", "open")):
        c = ml.Lattice.standard("kagome").build((6, 6), boundary)
        assert c.peierls_phases(0.1).shape == (c.graph.num_bonds,)


@pytest.mark.parametrize("name", ["chain", "simple_cubic", "pyrochlore"])
def test_field_needs_a_two_dimensional_lattice(name):
    with pytest.raises(ValueError, match="2-dimensional"):
        ml.Lattice.standard(name).build(2, "open").peierls_phases(0.5)


@pytest.mark.parametrize("field, error", [(float("nan"), ValueError), (math.inf, ValueError), (1j, TypeError),
                                          ("0.5", TypeError), (True, TypeError)])
def test_field_must_be_a_finite_real_number(field, error):
    with pytest.raises(error):
        ml.Lattice.standard("square").build(3, "open").peierls_phases(field)


@pytest.mark.parametrize("extent", [1, 2, 3, (2, 5)])
@pytest.mark.parametrize("boundary", ["periodic", "open"])
def test_bonds_by_vector_keep_their_vector(extent, boundary):
    # on small extents these long bonds join sites that nearer bonds join as well
    vectors = [(0, 1, (1.25, 0.5), 1), (1, 1, (-1.0, 3.0), 2)]
    lattice = ml.Lattice([[1.0, 0.0], [0.0, 1.0]], [[0.0, 0.0], [0.25, 0.5]])
    b = lattice.build(extent, boundary, max_order=1, vectors=vectors)
    types = b.graph.bond_types()
    disp = b.displacements()
    for kind, (_, _, vector, _) in zip((1, 2), vectors):
        assert np.allclose(disp[types == kind], vector, rtol=0, atol=1e-12)
    ref = reference(b)
    assert b.graph.edges().reshape(-1, 2).tolist() == [[s, t] for s, t, *_ in ref]
    assert b.windings().reshape(-1, 2).tolist() == [r[3] for r in ref]
