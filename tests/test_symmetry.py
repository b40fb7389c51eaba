"""Translations, momenta, point and space groups of built lattices.

Every permutation is checked against the built graph itself: as a multiset of (lower end, upper
end, bond type) from the graph's edge list, the image must equal the original (parallel bonds
counted with their multiplicity), and site types must be kept where asked. Geometry is checked
against the graph's own coordinates, group orders against the textbook crystallographic groups.
"""

import math

import pytest

np = pytest.importorskip("numpy")

import morvane_lattices as ml  # noqa: E402
from morvane_lattices import _symmetry  # noqa: E402

TWO_D = ["square", "triangular", "honeycomb", "kagome", "lieb"]
THREE_D = ["simple_cubic", "bcc", "fcc", "diamond", "pyrochlore"]


def edge_multiset(graph, perm=None):
    ends = np.asarray(graph.edges(), dtype=np.int64).reshape(-1, 2)
    types = np.asarray(graph.bond_types(), dtype=np.int64)
    if perm is not None:
        ends = perm[ends]
    keys = np.column_stack([ends.min(axis=1, initial=2**62), ends.max(axis=1, initial=-1), types])
    return keys[np.lexsort(keys.T[::-1])]


def assert_automorphisms(built, perms, keep_types=True):
    graph = built.graph
    assert perms.dtype == np.int64 and perms.shape[1] == graph.num_sites
    reference = edge_multiset(graph)
    types = np.asarray(graph.site_types())
    for p in perms:
        assert np.array_equal(np.sort(p), np.arange(graph.num_sites)), "not a permutation"
        assert np.array_equal(edge_multiset(graph, p), reference), "bonds not mapped onto bonds"
        if keep_types:
            assert np.array_equal(types[p], types), "site types not kept"


def minimum_image(built, vectors):
    """Cartesian vectors reduced modulo the box periods L_i a_i (periodic directions)."""
    matrix = built.lattice.matrix()
    frac = np.linalg.solve(matrix, np.atleast_2d(vectors).T).T
    periods = np.array([e if p else np.inf for e, p in zip(built.extent, built.periodic)])
    frac = frac - np.where(np.isfinite(periods), np.rint(frac / periods) * periods, 0.0)
    return frac @ matrix.T


def shastry_sutherland():
    """Squares of side 1 with a dimer across every other plaquette, the dimers mutually orthogonal:
    four sites in a 2 x 2 cell, nearest-neighbour bonds J (type 0), dimer bonds J' (type 1)."""
    lattice = ml.Lattice([[2, 0], [0, 2]], [[0, 0], [0.5, 0], [0, 0.5], [0.5, 0.5]], [0, 0, 0, 0])
    return lattice, [(0, 3, (1, 1), 1), (1, 2, (1, -1), 1)]


# Translations -------------------------------------------------------------------------------------


CASES = [(name, extent, order) for name in ["chain"] for extent in (1, 2, 3, 4) for order in (1, 3)] + \
        [(name, extent, order) for name in TWO_D for extent in (1, 2, 3, 4) for order in (1, 3)] + \
        [(name, extent, order) for name in THREE_D for extent in (1, 2, 3) for order in (1, 2)]


@pytest.mark.parametrize("name, extent, order", CASES)
def test_every_translation_is_an_automorphism(name, extent, order):
    lattice = ml.Lattice.standard(name)
    built = lattice.build(extent, max_order=order)
    table = built.translations()
    assert table.shape == (extent ** lattice.dimension, built.num_sites)
    assert_automorphisms(built, table)
    shifts = built.translation_shifts()
    assert np.array_equal(table[0], np.arange(built.num_sites))
    # Every site moves by its row's cell vector, up to the box periods: read off the coordinates.
    coords = np.asarray(built.graph.coordinates())
    for p, x in zip(table, shifts):
        moved = minimum_image(built, coords[p] - coords - lattice.matrix() @ x)
        assert np.allclose(moved, 0, atol=1e-9)


@pytest.mark.parametrize("extent, boundary", [
    ([4, 3], ["periodic", "open"]), ([2, 1], "periodic"), ([3, 2], ["open", "periodic"]), ([2, 2], "periodic"),
])
def test_translations_on_mixed_boxes_with_parallel_bonds(extent, boundary):
    # A periodic extent of 2 doubles the bonds across it; the square lattice's third shell (two
    # steps along an axis) then closes on itself as self loops that are dropped.
    built = ml.Lattice.standard("square").build(extent, boundary, max_order=3)
    table = built.translations()
    group = [e if b else 1 for e, b in zip(built.extent, built.periodic)]
    assert len(table) == math.prod(group)
    assert_automorphisms(built, table)
    # Distinct rows, and the rows compose like the cell vectors they carry.
    assert len(np.unique(table, axis=0)) == len(table)
    shifts = built.translation_shifts()
    for a in range(len(table)):
        for b in range(len(table)):
            total = [int(v) for v in shifts[a] + shifts[b]]
            assert np.array_equal(table[b][table[a]], built.translation(total))


def test_translation_numbering_by_hand():
    built = ml.Lattice.standard("honeycomb").build([3, 2])
    # Site s of cell (c0, c1) is (c0 + 3 c1)·2 + s; shifting by (1, 1) sends cell (2, 1) to (0, 0).
    p = built.translation([1, 1])
    assert p[(2 + 3 * 1) * 2 + 1] == 1
    assert p[0] == (1 + 3 * 1) * 2
    assert np.array_equal(built.translation([-2, 5]), built.translation([1, 1]))
    assert np.array_equal(built.translation(np.array([4, 3])), p)


@pytest.mark.parametrize("shift, boundary, message", [
    ([1, 0], ["open", "periodic"], "a translation along an open direction"),
    ([0, 3], ["periodic", "open"], "a translation along an open direction"),
    ([1], "periodic", "shift needs 2 values"),
    ([1, 0, 0], "periodic", "shift needs 2 values"),
])
def test_translation_rejects_bad_shifts(shift, boundary, message):
    built = ml.Lattice.standard("square").build([3, 3], boundary)
    with pytest.raises(ValueError, match=message):
        built.translation(shift)


def test_translation_rejects_wrong_types():
    built = ml.Lattice.standard("square").build([3, 3])
    with pytest.raises(TypeError):
        built.translation(1)
    with pytest.raises(TypeError):
        built.translation([0.5, 0])


def test_zero_shift_along_an_open_direction_is_allowed():
    built = ml.Lattice.standard("square").build([3, 3], ["periodic", "open"])
    assert np.array_equal(built.translation([0, 0]), np.arange(9))
    assert built.translations().shape == (3, 9)


def test_tables_too_large_for_memory_are_refused():
    built = ml.Lattice.standard("chain").build(3_000_000)
    with pytest.raises(MemoryError, match="translation table"):
        built.translations()
    with pytest.raises(MemoryError, match="space group table"):
        built.space_group()
    # Single permutations stay available.
    assert built.point_group().shape == (2, 3_000_000)
    assert built.translation([1])[-1] == 0


# Momenta ------------------------------------------------------------------------------------------


@pytest.mark.parametrize("name", ["chain"] + TWO_D + THREE_D)
def test_reciprocal_basis(name):
    lattice = ml.Lattice.standard(name)
    b, a = lattice.reciprocal_basis(), lattice.matrix()
    assert np.allclose(b.T @ a, 2 * np.pi * np.eye(lattice.dimension), atol=1e-12)


@pytest.mark.parametrize("name, extent, boundary", [
    ("chain", [5], "periodic"),
    ("kagome", [3, 2], "periodic"),
    ("honeycomb", [3, 4], ["periodic", "open"]),
    ("lieb", [2, 2], "periodic"),
    ("fcc", [2, 3, 1], "periodic"),
    ("pyrochlore", [2, 2, 2], ["periodic", "open", "periodic"]),
])
def test_plane_waves_are_eigenvectors_of_the_translations(name, extent, boundary):
    built = ml.Lattice.standard(name).build(extent, boundary)
    lattice = built.lattice
    labels, k = built.momentum_labels(), built.momenta()
    group = [e if p else 1 for e, p in zip(built.extent, built.periodic)]
    assert labels.shape == (math.prod(group), lattice.dimension) and k.shape == labels.shape
    assert len(np.unique(labels, axis=0)) == len(labels)
    assert np.all((labels >= 0) & (labels < np.array(group)))
    # k = sum_i (m_i / L_i) b_i, so k·a_j = 2π m_j / L_j.
    assert np.allclose(k @ lattice.matrix(), 2 * np.pi * labels / np.array(extent), atol=1e-12)
    # The cell position of every site, from the graph's coordinates.
    coords = np.asarray(built.graph.coordinates())
    n = lattice.num_sublattices
    cell_r = coords - np.tile(lattice.fractional_positions() @ lattice.matrix().T, (built.num_cells, 1))
    assert len(coords) == n * built.num_cells
    for p, x in zip(built.translations(), built.translation_shifts()):
        r = lattice.matrix() @ x
        for kk in k:
            psi = np.exp(1j * cell_r @ kk)
            assert np.allclose(psi[p], np.exp(1j * kk @ r) * psi, atol=1e-10)


def test_momentum_order_is_direction_0_fastest():
    built = ml.Lattice.standard("square").build([3, 2])
    assert built.momentum_labels().tolist() == [[0, 0], [1, 0], [2, 0], [0, 1], [1, 1], [2, 1]]
    assert built.translation_shifts().tolist() == built.momentum_labels().tolist()
    open_ = ml.Lattice.standard("square").build([3, 2], ["open", "periodic"])
    assert open_.momentum_labels().tolist() == [[0, 0], [0, 1]]


# Point and space groups ---------------------------------------------------------------------------

# (lattice, point group keeping site types, point group of the geometric lattice). The standard
# lattices give each sublattice its own type, so keeping types leaves only the operations that map
# every sublattice onto itself: honeycomb C3v, kagome and pyrochlore the inversion about a site,
# Lieb C2v, diamond Td.
GROUP_ORDERS = [
    ("chain", 2, 2),
    ("square", 8, 8),
    ("triangular", 12, 12),
    ("honeycomb", 6, 12),
    ("kagome", 2, 12),
    ("lieb", 4, 8),
    ("simple_cubic", 48, 48),
    ("bcc", 48, 48),
    ("fcc", 48, 48),
    ("diamond", 24, 48),
    ("pyrochlore", 2, 48),
]


@pytest.mark.parametrize("name, typed, geometric", GROUP_ORDERS)
def test_group_orders(name, typed, geometric):
    lattice = ml.Lattice.standard(name)
    extent = 4 if lattice.dimension < 3 else 2
    built = lattice.build(extent)
    translations = extent ** lattice.dimension
    # The standard lattices' types number their sublattices: by default they are not kept.
    assert not lattice.species
    assert built.point_group().shape == (geometric, built.num_sites)
    assert built.point_group(keep_site_types=True).shape == (typed, built.num_sites)
    assert built.point_group(keep_site_types=False).shape == (geometric, built.num_sites)
    assert built.space_group().shape == (geometric * translations, built.num_sites)
    assert built.space_group(keep_site_types=True).shape == (typed * translations, built.num_sites)
    # The same geometry with its types declared as species keeps them by default.
    typed_lattice = ml.Lattice(lattice.rows, lattice.positions, lattice.site_types)
    assert typed_lattice.species and typed_lattice != lattice
    assert typed_lattice.build(extent).point_group().shape == (typed, built.num_sites)


@pytest.mark.parametrize("name, extent, order", [c for c in CASES if c[1] <= 3])
@pytest.mark.parametrize("keep", [True, False])
def test_space_group_is_made_of_automorphisms(name, extent, order, keep):
    built = ml.Lattice.standard(name).build(extent, max_order=order)
    group = built.space_group(keep_site_types=keep)
    assert_automorphisms(built, group, keep_types=keep)
    # The first rows are the translations, then every operation followed by every translation.
    t = len(built.translations())
    assert np.array_equal(group[:t], built.translations())
    assert np.array_equal(built.point_group(keep), group[::t][built.symmetry_operations(keep).point_group])


@pytest.mark.parametrize("name, extent, distinct", [
    ("kagome", 3, 108), ("honeycomb", 3, 108), ("lieb", 3, 72), ("triangular", 3, 108), ("bcc", 3, 1296),
    ("diamond", 2, 384),
    # On two cells c -> -c is the identity: inversion acts like the identity, every row twice; the
    # 2 x 2 square's 32 operations act as the 8 symmetries of its four sites (a square of double bonds).
    ("bcc", 2, 192), ("square", 2, 8),
])
def test_space_group_is_closed_under_composition(name, extent, distinct):
    built = ml.Lattice.standard(name).build(extent)
    group = built.space_group(keep_site_types=False)
    rows = {p.tobytes() for p in group}
    assert len(rows) == distinct
    for a in group[:: max(1, len(group) // 12)]:
        for b in group:
            assert b[a].tobytes() in rows


@pytest.mark.parametrize("name, extent", [("honeycomb", [3, 3]), ("kagome", [2, 2]), ("diamond", [2, 2, 2]),
                                          ("pyrochlore", [1, 1, 1]), ("lieb", [3, 3]), ("triangular", [4, 4])])
def test_operations_move_sites_by_their_geometry(name, extent):
    built = ml.Lattice.standard(name).build(extent, max_order=2)
    ops = built.symmetry_operations(keep_site_types=False)
    d = built.lattice.dimension
    # R orthogonal, an integer matrix in the lattice basis.
    assert np.allclose(ops.rotation @ ops.rotation.transpose(0, 2, 1), np.eye(d), atol=1e-12)
    matrix = built.lattice.matrix()
    assert np.allclose(ops.rotation @ matrix, matrix @ ops.integer, atol=1e-12)
    assert np.array_equal(ops.integer[0], np.eye(d, dtype=np.int64))
    # Each permutation sends the site at r to the site at R r + t, up to the box periods.
    coords = np.asarray(built.graph.coordinates())
    perms = _symmetry._permutations(built, ops, np.arange(len(ops)))
    for p, r, t in zip(perms, ops.rotation, ops.translation):
        assert np.allclose(minimum_image(built, coords @ r.T + t - coords[p]), 0, atol=1e-9)


def test_hexagon_centred_six_fold_rotations_are_found():
    for name, n in (("honeycomb", 2), ("kagome", 3)):
        built = ml.Lattice.standard(name).build(3)
        ops = built.symmetry_operations(keep_site_types=False)
        angles = np.degrees(np.arctan2(ops.rotation[:, 1, 0], ops.rotation[:, 0, 0]))
        proper = np.isclose(np.linalg.det(ops.rotation), 1)
        six = proper & np.isclose(np.abs(angles), 60)
        assert six.sum() == 2
        # Neither fixes a site: the rotation centre is a hexagon's centre.
        assert np.all(ops.sublattice[six][:, 0] != 0) and ops.sublattice.shape[1] == n
        centre = np.linalg.solve(np.eye(2) - ops.rotation[six][0], ops.translation[six][0])
        coords = np.asarray(built.graph.coordinates())
        nearest = np.sort(np.linalg.norm(minimum_image(built, coords - centre), axis=1))[:6]
        assert np.allclose(nearest, nearest[0]) and nearest[0] > 0.25


def test_diamond_needs_operations_without_a_fixed_point():
    # Fd-3m is non-symmorphic: some operations (the glides and screws) fix no point, whichever
    # origin is chosen. x = R x + t + lattice vector has no solution for them.
    built = ml.Lattice.standard("diamond").build(2)
    ops = built.symmetry_operations(keep_site_types=False)
    assert len(ops) == 48
    fixed = 0
    grid = np.array(np.meshgrid(*[np.arange(-2, 3)] * 3)).reshape(3, -1).T
    for r, tau, w in zip(ops.rotation, ops.fractional_translation, ops.integer):
        # Solve (I - W) u = τ + n in fractional coordinates for some integer n.
        a = np.eye(3) - w
        rhs = tau[None, :] + grid
        u = np.linalg.lstsq(a, rhs.T, rcond=None)[0].T
        fixed += bool(np.any(np.all(np.abs(u @ a.T - rhs) < 1e-9, axis=1)))
    assert 24 <= fixed < 48


@pytest.mark.parametrize("name, extent, order", [
    ("square", [4, 2], 8), ("square", [2, 4], 8), ("square", [3, 6], 8), ("square", [5, 5], 8),
    ("triangular", [3, 6], 12), ("triangular", [4, 4], 12),
    ("simple_cubic", [2, 2, 4], 48), ("simple_cubic", [3, 3, 3], 48),
])
def test_operations_must_map_the_box_onto_itself(name, extent, order):
    built = ml.Lattice.standard(name).build(extent)
    expected = {8: 8 if extent[0] == extent[1] else 4, 12: 12 if extent[0] == extent[1] else 4,
                48: 48 if len(set(extent)) == 1 else 16}[order]
    group = built.point_group()
    assert len(group) == expected
    assert_automorphisms(built, built.space_group())


@pytest.mark.parametrize("rows, extent, order", [
    ([[1, 0], [0, 1]], [4, 2], 4),
    # a_1 = (1, 0), a_2 = (5, 1) spans the square lattice too; the periods 4 a_1 and 2 a_2 span
    # (4, 0) and (2, 2), a superlattice C4 maps onto itself.
    ([[1, 5], [0, 1]], [4, 2], 8),
    ([[1, 5], [0, 1]], [4, 4], 8),
    ([[1, -7], [0, 1]], [3, 3], 8),
])
def test_a_skewed_basis_of_the_square_lattice(rows, extent, order):
    built = ml.Lattice(rows, [[0, 0]]).build(extent)
    assert len(built.point_group()) == order
    assert_automorphisms(built, built.space_group())


def test_a_breathing_kagome_lattice_has_c3v():
    # Up triangles smaller than down triangles: no 6-fold axis, no inversion.
    lattice = ml.Lattice([[1, 0.5], [0, math.sqrt(3) / 2]], [[0, 0], [0.4, 0], [0, 0.4]], [0, 0, 0])
    built = lattice.build(3, max_order=2)
    assert built.cell_bonds.bond_type.tolist() == [0, 0, 0, 1, 1, 1]
    assert len(built.point_group()) == 6
    assert_automorphisms(built, built.space_group())


def test_bond_types_are_kept():
    square = ml.Lattice([[1, 0], [0, 1]], [[0, 0]])
    same = square.build(4, max_order=0, vectors=[(0, 0, (1, 0), 0), (0, 0, (0, 1), 0)])
    split = square.build(4, max_order=0, vectors=[(0, 0, (1, 0), 0), (0, 0, (0, 1), 1)])
    assert len(same.point_group()) == 8
    assert len(split.point_group()) == 4      # C4 would exchange the two kinds of bond
    assert_automorphisms(split, split.space_group())


def test_a_cell_holding_copies_of_one_site():
    # The square lattice in a 2 x 2 cell: its space group on a 4 x 4 box is that of the primitive
    # square lattice on 8 x 8, the fractional translations by half a cell included.
    big = ml.Lattice([[2, 0], [0, 2]], [[0, 0], [0.5, 0], [0, 0.5], [0.5, 0.5]], [0, 0, 0, 0]).build(4)
    small = ml.Lattice.standard("square").build(8)
    assert len(big.symmetry_operations()) == 32
    assert len(big.point_group()) == 8
    assert len(big.space_group()) == len(small.space_group()) == 8 * 64
    assert_automorphisms(big, big.space_group())


def test_shastry_sutherland_is_non_symmorphic():
    lattice, dimers = shastry_sutherland()
    built = lattice.build(2, vectors=dimers)
    ops = built.symmetry_operations()
    assert len(ops) == 8                           # p4g: point group 4mm, no extra translation
    assert_automorphisms(built, built.space_group())
    # Its mirrors are glides: the reflections move every site to another sublattice.
    reflections = np.isclose(np.linalg.det(ops.rotation), -1)
    axial = reflections & np.all(np.isclose(np.abs(ops.rotation), np.eye(2)), axis=(1, 2))
    assert axial.sum() == 2
    assert not np.any(np.all(ops.sublattice[axial] == np.arange(4), axis=1))


def test_groups_need_a_torus():
    built = ml.Lattice.standard("square").build([3, 3], ["periodic", "open"])
    for method in (built.point_group, built.space_group, built.symmetry_operations):
        with pytest.raises(ValueError, match="every direction must be periodic"):
            method()


@pytest.mark.parametrize("name, extent, maker", [
    ("chain", [6], "Chain"), ("square", [4, 4], "Square"), ("triangular", [3, 3], "Triangular"),
    ("honeycomb", [3, 3], "Honeycomb"), ("kagome", [3, 3], "Kagome"),
    ("simple_cubic", [3, 3, 3], "Hypercube"), ("fcc", [3, 3, 3], "FCC"), ("bcc", [3, 3, 3], "BCC"),
    ("pyrochlore", [3, 3, 3], "Pyrochlore"),
])
def test_group_sizes_match_netket(name, extent, maker):
    # Boxes of 3 or more cells, where no two operations act alike, so a peer that drops repeated
    # permutations counts the same.
    nk = pytest.importorskip("netket")
    if maker == "Hypercube":
        peer = nk.graph.Hypercube(length=extent[0], n_dim=3, pbc=True)
    elif maker in ("Chain", "Square"):
        peer = getattr(nk.graph, maker)(extent[0], pbc=True)
    else:
        peer = getattr(nk.graph, maker)(extent, pbc=True)
    built = ml.Lattice.standard(name).build(extent)
    assert len(built.space_group(keep_site_types=False)) == len(peer.space_group())
