"""The lattice value: neighbour shells of any cell against brute force, bonds by vector, spectra
against Bloch Hamiltonians written from the physics, lookups, bad input, value semantics, and
the standard lattices through it."""

import copy
import itertools
import math
import pickle

import pytest

np = pytest.importorskip("numpy")  # morvane_lattices computes with NumPy throughout

import morvane  # noqa: E402
import morvane_lattices as ml  # noqa: E402
from morvane import Boundary, Graph  # noqa: E402
from morvane_lattices import Lattice  # noqa: E402

S3 = math.sqrt(3)


# --- random cells --------------------------------------------------------------------------------

def random_cell(seed):
    """A random cell: d = 1 to 3, 1 to 4 sublattices. Even seeds give generic geometry (random
    basis and positions, shells of few bonds); odd ones a rotated cell of simple rational shape,
    rich in shells of many equal distances."""
    rng = np.random.default_rng(seed)
    d = int(rng.integers(1, 4))
    n = int(rng.integers(1, 5))
    if seed % 2 == 0:
        while True:
            m = rng.normal(size=(d, d))
            if np.linalg.cond(m) < 6:
                break
        frac = rng.random((n, d))
    else:
        upper = np.triu(rng.choice([0.0, 0.5, 1.0], size=(d, d)), 1) + np.diag(rng.choice([1.0, 1.5, 2.0], size=d))
        q, _ = np.linalg.qr(rng.normal(size=(d, d)))
        m = q @ upper
        grid = np.array(list(itertools.product(range(4), repeat=d))) / 4
        frac = grid[rng.choice(len(grid), size=min(n, len(grid)), replace=False)]
    return Lattice(m.tolist(), frac.tolist())


def brute_force_neighbours(lattice, orders, reach):
    """Per sublattice s of cell 0, the sorted list of (shell, target sublattice, offset) of every
    other site among the `orders` smallest distinct distances, from all sites of the cells up to
    `reach` away. Also returns the shell radii and the radius the box surely covers."""
    m = lattice.matrix()
    frac = lattice.fractional_positions()
    n, d = frac.shape
    offsets = np.array(list(itertools.product(range(-reach, reach + 1), repeat=d)))
    targets = [(t, tuple(o)) for o in offsets for t in range(n)]
    where = np.array([m @ (np.array(o) + frac[t]) for t, o in targets])
    found = {}
    all_distances = []
    for s in range(n):
        r = np.linalg.norm(where - m @ frac[s], axis=1)
        found[s] = r
        all_distances.extend(r[r > 1e-9].tolist())
    values = sorted(all_distances)
    shells = []
    for r in values:
        if shells and r - shells[-1] <= 1e-9 * values[0]:
            continue
        if len(shells) == orders:
            break
        shells.append(r)
    # Lattice planes of the box faces: cells up to `reach` away hold every point within
    # (reach - 1) / |row i of M^-1| of cell 0 in direction i.
    covered = min((reach - 1) / np.linalg.norm(np.linalg.inv(m), axis=1))
    result = {}
    for s in range(n):
        items = []
        for (t, o), r in zip(targets, found[s]):
            for k, shell in enumerate(shells):
                if abs(r - shell) <= 1e-9 * shells[0]:
                    items.append((k, t, o))
        result[s] = sorted(items)
    return result, shells, covered


def neighbours_from_cell_bonds(bonds, n):
    """The same lists from CellBonds: bond a -> b at offset o is a neighbour of a at o and of b at -o."""
    result = {s: [] for s in range(n)}
    for a, b, o, k in zip(bonds.source.tolist(), bonds.target.tolist(), bonds.offset.tolist(),
                          bonds.bond_type.tolist()):
        result[a].append((k, b, tuple(o)))
        result[b].append((k, a, tuple(-x for x in o)))
    return {s: sorted(v) for s, v in result.items()}


SKEWED = [
    Lattice([[1.0, 0.97], [0.0, 0.05]], [[0.0, 0.0]]),                     # a_1 almost along a_0
    Lattice([[1.0, 0.0], [0.0, 9.0]], [[0.0, 0.0], [0.5, 0.5]]),           # long cell: the chain along a_0
    Lattice([[1.0, 0.9, 0.8], [0.0, 0.3, 0.2], [0.0, 0.0, 0.25]], [[0.0, 0.0, 0.0], [0.9, 0.1, 0.5]]),
]


@pytest.mark.parametrize("lattice", [random_cell(seed) for seed in range(24)] + SKEWED)
@pytest.mark.parametrize("orders", [1, 3])
def test_shells_equal_brute_force_shells(lattice, orders):
    ours = neighbours_from_cell_bonds(lattice.cell_bonds(orders), lattice.num_sublattices)
    reach = {1: 12, 2: 7, 3: 4}[lattice.dimension]
    expected, shells, covered = brute_force_neighbours(lattice, orders, reach)
    while shells[-1] * (1 + 1e-6) > covered:    # the skewed cells need a wider box
        reach *= 2
        expected, shells, covered = brute_force_neighbours(lattice, orders, reach)
    assert ours == expected


@pytest.mark.parametrize("seed", range(8))
def test_built_graph_bonds_are_the_minimum_image_shells(seed):
    """On a periodic box every bond of type k joins two sites whose nearest periodic images are
    at the k-th shell distance, and every site has as many neighbours per shell as brute force
    over a distance matrix of the box's sites with all their images counts."""
    lattice = random_cell(seed)
    d = lattice.dimension
    extent = [{1: 9, 2: 5, 3: 4}[d]] * d
    b = lattice.build(extent, max_order=2)
    xy = b.graph.coordinates()
    periods = lattice.matrix() @ np.diag(extent)
    images = np.array(list(itertools.product((-1, 0, 1), repeat=d))) @ periods.T
    gap = xy[:, None, None, :] - xy[None, :, None, :] + images[None, None, :, :]
    distance = np.linalg.norm(gap, axis=-1)                      # (site, site, image)
    values = np.unique(distance[distance > 1e-9])
    shells = [values[0]]
    shells.append(values[values > values[0] * (1 + 1e-9)][0])
    ends = np.array(b.graph.edges_list()).reshape(-1, 2)
    types = np.array(b.graph.bond_types_list())
    nearest_image = distance.min(axis=2)
    assert np.allclose(nearest_image[ends[:, 0], ends[:, 1]], np.array(shells)[types], rtol=1e-9)
    for k, r in enumerate(shells):
        # pairs (i, j, image) at distance r: each is one neighbour of i (a bond reaching an image
        # counts once per image, as the graph's parallel bonds do)
        expected = np.count_nonzero(np.abs(distance - r) <= 1e-9 * shells[0], axis=(1, 2))
        degree = np.bincount(ends[types == k].ravel(), minlength=b.num_sites)
        assert degree.tolist() == expected.tolist()


# --- Bloch spectra, written from the physics -----------------------------------------------------

def adjacency_spectrum(graph, weights):
    a = np.zeros((graph.num_sites, graph.num_sites))
    for (s, t), k in zip(graph.edges_list(), graph.bond_types_list()):
        a[s, t] += weights[k]
        a[t, s] += weights[k]
    return np.linalg.eigvalsh(a)


SQUARE_STEPS = [(1, 0), (0, 1)]


def weighted(hops_by_type, weights):
    return [(s, t, delta, weights[k]) for k, hops in hops_by_type.items() for s, t, delta in hops]


def spectrum_of(matrix, positions, hops, extent):
    """Eigenvalues of H(q)_{st} = sum over hops (s, t, real displacement δ, weight w) of
    w exp(i q·δ) (and the reverse), for the momenta with q·a_i = 2π m_i / L_i. The hops are
    written by hand below from the lattice's geometry; nothing here uses the package."""
    m = np.asarray(matrix, dtype=float)
    n = len(positions)
    reciprocal = 2 * np.pi * np.linalg.inv(m).T
    values = []
    for label in itertools.product(*(range(e) for e in extent)):
        q = reciprocal @ (np.array(label) / np.array(extent))
        h = np.zeros((n, n), dtype=complex)
        for s, t, delta, w in hops:
            phase = w * np.exp(1j * q @ np.asarray(delta, dtype=float))
            h[s, t] += phase
            h[t, s] += np.conj(phase)
        values.extend(np.linalg.eigvalsh(h))
    return np.sort(values)


SS_WHERE = {0: (0, 0), 1: (1, 0), 2: (0, 1), 3: (1, 1)}
SS_SUB = {v: k for k, v in SS_WHERE.items()}
SS_LATTICE = Lattice([[2, 0], [0, 2]], [[0, 0], [0.5, 0], [0, 0.5], [0.5, 0.5]])
SS_DIMERS = [(0, 3, (1, 1), 1), (2, 1, (-1, 1), 1)]
CB_LATTICE = Lattice([[1, -1], [1, 1]], [[0, 0], [0.5, 0.5]])   # a_0 = (1, 1), a_1 = (-1, 1); B at (0, 1)
CB_CROSSINGS = [(0, 0, (1, 1), 1), (1, 1, (-1, 1), 1)]


def ss_hops():
    """Shastry-Sutherland, by hand: the square bonds +x, +y of every site (type 0), the dimer
    (0, 0)-(1, 1) and the dimer (0, 1)-(-1, 2) of the neighbouring plaquette row (type 1)."""
    square = [(s, SS_SUB[((x + dx) % 2, (y + dy) % 2)], (dx, dy)) for s, (x, y) in SS_WHERE.items()
              for dx, dy in SQUARE_STEPS]
    return {0: square, 1: [(0, 3, (1, 1)), (2, 1, (-1, 1))]}


def cb_hops():
    """Checkerboard, by hand: A at (0, 0) and B at (0, 1) on the square lattice; every A has B
    neighbours at ±x and ±y (type 0); the crossed plaquettes add A-A along (1, 1) and B-B along
    (-1, 1) (type 1)."""
    square = [(0, 1, (1, 0)), (0, 1, (-1, 0)), (0, 1, (0, 1)), (0, 1, (0, -1))]
    return {0: square, 1: [(0, 0, (1, 1)), (1, 1, (-1, 1))]}


@pytest.mark.parametrize("lattice, vectors, hops, extents", [
    (SS_LATTICE, SS_DIMERS, ss_hops, [[2, 2], [3, 2], [3, 4]]),
    (CB_LATTICE, CB_CROSSINGS, cb_hops, [[2, 2], [3, 3], [4, 3]]),
])
@pytest.mark.parametrize("weights", [(1.0, 0.5), (0.3, 1.7)])
def test_spectrum_with_bonds_by_vector_is_the_bloch_spectrum(lattice, vectors, hops, extents, weights):
    """Extent 2 included: there bonds of the box wrap onto parallel bonds, which the Bloch sum
    counts just as the graph does."""
    for extent in extents:
        g = lattice.graph(extent, max_order=1, vectors=vectors)
        ours = adjacency_spectrum(g, weights)
        bloch = spectrum_of(lattice.matrix(), lattice.positions, weighted(hops(), weights), extent)
        assert np.max(np.abs(ours - bloch)) < 1e-10


def test_vectors_alone_and_combined_with_shells():
    """max_order=0 with vectors: the bonds by vector only, in the order given; with shells, the
    shell bonds come first and the vectors after them."""
    vectors = [(0, 1, (1, 0), 0), (0, 2, (0, 1), 0), (1, 3, (0, 1), 0), (2, 3, (1, 0), 0),
               (1, 0, (1, 0), 0), (2, 0, (0, 1), 0), (3, 2, (1, 0), 0), (3, 1, (0, 1), 0)]
    by_vector = SS_LATTICE.cell_bonds(0, vectors)
    assert by_vector.source.tolist() == [v[0] for v in vectors]
    assert by_vector.target.tolist() == [v[1] for v in vectors]
    assert by_vector.offset.tolist() == [[0, 0], [0, 0], [0, 0], [0, 0], [1, 0], [0, 1], [1, 0], [0, 1]]
    assert len(SS_LATTICE.cell_bonds(1)) == 8
    g1 = SS_LATTICE.graph(4, max_order=0, vectors=vectors)
    g2 = SS_LATTICE.graph(4, max_order=1)
    assert sorted(map(sorted, g1.edges_list())) == sorted(map(sorted, g2.edges_list()))
    both = SS_LATTICE.cell_bonds(1, SS_DIMERS)
    assert both.bond_type.tolist() == [0] * 8 + [1, 1]
    assert both.offset[8:].tolist() == [[0, 0], [-1, 1]]


def test_vector_solved_against_a_skewed_basis_with_rounded_input():
    """Triangular basis, honeycomb sites: a displacement typed to 7 digits still finds its site,
    and the offset is the exact integer one."""
    honeycomb = Lattice.standard("honeycomb")
    # from B at (1/2, √3/6) to A at (1, 0): the A of cell (1, 0)
    bonds = honeycomb.cell_bonds(0, [(1, 0, (0.5, -0.2886751), 3)])
    assert bonds.offset.tolist() == [[1, 0]]
    assert bonds.bond_type.tolist() == [3]
    # the same bond is in the nearest shell: refused as a duplicate
    with pytest.raises(ValueError, match="shell 1 and vector 0 join the same pair of sites"):
        honeycomb.cell_bonds(1, [(1, 0, (0.5, -0.2886751), 3)])
    # A -> B across a hexagon is the third shell; B -> A across it, the same pair
    with pytest.raises(ValueError, match="shell 3 and vector 0 join the same pair of sites"):
        honeycomb.cell_bonds(3, [(1, 0, (-1.0, 1 / S3), 5)])
    assert honeycomb.cell_bonds(2, [(1, 0, (-1.0, 1 / S3), 5)]).offset[-1].tolist() == [-1, 1]   # -a_0 + a_1


def test_no_site_at_the_end_names_the_nearest_sites():
    with pytest.raises(ValueError) as info:
        SS_LATTICE.cell_bonds(1, [(0, 3, (1.1, 1.0), 1)])
    message = str(info.value)
    assert "no site stands at displacement [1.1, 1.0] from sublattice 0" in message
    # the nearest sites to (1.1, 1): sublattice 3 at (1, 1), then 1 at (1, 0) and 2 at (2, 1)... by distance
    assert message.index("(target sublattice 3, displacement [1, 1])") < message.index("target sublattice 1")
    # a site of another sublattice at the end is a site too, but not the one asked for
    with pytest.raises(ValueError, match=r"nearest sites there are \(target sublattice 1, displacement \[1, 0\]\)"):
        SS_LATTICE.cell_bonds(1, [(0, 2, (1, 0), 1)])


# --- bad input ------------------------------------------------------------------------------------

SQUARE = Lattice([[1, 0], [0, 1]], [[0, 0]])


@pytest.mark.parametrize("call, error, message", [
    (lambda: Lattice([[1, 2], [2, 4]], [[0, 0]]), ValueError, r"basis is singular.*linearly independent"),
    (lambda: Lattice([[1, 0], [0, 0]], [[0, 0]]), ValueError, r"basis is singular"),
    (lambda: Lattice([[1, 0], [0, math.inf]], [[0, 0]]), ValueError, r"basis must be finite"),
    (lambda: Lattice([[1, 0], [0, math.nan]], [[0, 0]]), ValueError, r"basis must be finite"),
    (lambda: Lattice([[1, 0, 0], [0, 1]], [[0, 0]]), ValueError, r"basis must be square"),
    (lambda: Lattice([], []), ValueError, r"at least one vector"),
    (lambda: Lattice([[1]], []), ValueError, r"at least one sublattice"),
    (lambda: Lattice([[1, 0], [0, 1]], [[0, 0, 0]]), ValueError, r"sublattice 0 needs 2 fractional coordinates"),
    (lambda: Lattice([[1, 0], [0, 1]], [[0, 1.0]]), ValueError, r"must lie in \[0, 1\)"),
    (lambda: Lattice([[1, 0], [0, 1]], [[-0.1, 0]]), ValueError, r"must lie in \[0, 1\)"),
    (lambda: Lattice([[1, 0], [0, 1]], [[math.nan, 0]]), ValueError, r"must lie in \[0, 1\)"),
    (lambda: Lattice([[1, 0], [0, 1]], [[0.5, 0], [0.5, 0]]), ValueError, r"sublattices 0 and 1 stand at one position"),
    (lambda: Lattice([[1, 0], [0, 1]], [[0, 0], [0.9999999999999, 0]]), ValueError, r"stand at one position"),
    (lambda: Lattice([[1, 0], [0, 1]], [[0, 0]], [0, 1]), ValueError, r"site_types needs one value per sublattice"),
    (lambda: Lattice([[1, 0], [0, 1]], [[0, 0]], [2 ** 31]), ValueError, r"32-bit"),
    (lambda: Lattice([[1, 0], [0, 1]], [[0, 0]], [1.0]), TypeError, None),
    (lambda: Lattice(3, [[0]]), TypeError, r"basis must be"),
    (lambda: SQUARE.cell_bonds(0), ValueError, r"max_order must be at least 1 .* or 0 together with bonds given by vector"),
    (lambda: SQUARE.cell_bonds(-2, [(0, 0, (1, 0), 0)]), ValueError, r"max_order must be at least 1"),
    (lambda: SQUARE.cell_bonds(True), TypeError, r"not bool"),
    (lambda: SQUARE.cell_bonds(2 * 10 ** 6), ValueError, r"more than the limit of 1000000"),
    (lambda: Lattice([[1]], [[0], [0.25], [0.5], [0.75]]).cell_bonds(300000), ValueError,
     r"more than 1000000 bonds per unit cell, the limit"),
    (lambda: Lattice([[1, 0], [0, 1e-3]], [[0, 0]]).cell_bonds(2000), ValueError, r"the limit of 5000000"),
    (lambda: SQUARE.cell_bonds(1, [(0, 0, (0.5, 0), 1)]), ValueError, r"no site stands at displacement \[0.5, 0.0\]"),
    (lambda: SQUARE.cell_bonds(1, [(0, 0, (0, 0), 1)]), ValueError, r"joins a site to itself"),
    (lambda: SQUARE.cell_bonds(1, [(0, 1, (1, 0), 1)]), ValueError, r"target sublattice 1 does not exist.* 0 to 0"),
    (lambda: SQUARE.cell_bonds(1, [(0, 0, (1, 0, 0), 1)]), ValueError, r"displacement needs 2 values, got 3"),
    (lambda: SQUARE.cell_bonds(1, [(0, 0, (math.inf, 0), 1)]), ValueError, r"must be finite"),
    (lambda: SQUARE.cell_bonds(1, [(0, 0, (1, 0), 1)]), ValueError, r"shell 1 and vector 0 join the same pair"),
    (lambda: SQUARE.cell_bonds(2, [(0, 0, (2, 0), 7), (0, 0, (-2, 0), 8)]), ValueError,
     r"vector 0 and vector 1 join the same pair"),
    (lambda: SQUARE.cell_bonds(1, [(0, 0, (2, 0), 2 ** 31)]), ValueError, r"32-bit"),
    (lambda: SQUARE.cell_bonds(1, [(0, 0, (2, 0))]), TypeError, r"tuple"),
    (lambda: SQUARE.build([3, 3, 3]), ValueError, r"2-dimensional: extent needs 2 values"),
    (lambda: SQUARE.build([3]), ValueError, r"extent needs 2 values"),
    (lambda: SQUARE.build([0, 3]), ValueError, r"extent values must be at least 1"),
    (lambda: SQUARE.build(3, "twisted"), ValueError, r"unknown boundary 'twisted'"),
])
def test_bad_input_says_what_is_wrong_and_what_is_allowed(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_huge_box_gives_the_memory_error_of_the_guards():
    with pytest.raises(MemoryError):
        SQUARE.build([2 ** 31, 2 ** 31])


# --- lookups --------------------------------------------------------------------------------------

LOOKUP_CASES = [
    (random_cell(1), "periodic"), (random_cell(3), "open"), (random_cell(4), "periodic"), (SS_LATTICE, "open"),
    (Lattice.standard("pyrochlore"), ("periodic", "open", "periodic")), (Lattice.standard("chain"), "periodic"),
    (Lattice([[1, 0.9, 0.1, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]], [[0] * 4, [0.5] * 4]), "periodic"),
]


@pytest.mark.parametrize("lattice, boundary", LOOKUP_CASES)
def test_lookups_round_trip_on_the_built_graph(lattice, boundary):
    d, n = lattice.dimension, lattice.num_sublattices
    extent = [4, 3, 2, 2][:d]
    b = lattice.build(extent, boundary)
    xy = b.graph.coordinates()
    types = b.graph.site_types_list()
    cells, subs = b.cell_of(np.arange(b.num_sites))
    # the graph's own coordinates: site i is at M (cell + f_s)
    np.testing.assert_allclose(xy, (cells + lattice.fractional_positions()[subs]) @ lattice.matrix().T, atol=1e-12)
    assert [lattice.site_types[s] for s in subs.tolist()] == types
    assert b.site_index(cells, subs).tolist() == list(range(b.num_sites))
    assert b.site_at(xy).tolist() == list(range(b.num_sites))
    for i in range(b.num_sites):
        cell, s = b.cell_of(i)
        assert (cell, s) == (tuple(cells[i].tolist()), int(subs[i]))
        assert type(s) is int and all(type(x) is int for x in cell)
        assert b.site_index(cell, s) == i == b.site_index(list(cell), s)
        assert b.site_at(xy[i]) == i == b.site_at(tuple(xy[i].tolist()))
        assert b.cell_of(np.int64(i)) == (cell, s)
        assert type(b.site_index(np.array(cell), s)) is int and b.site_index(np.array(cell), np.int64(s)) == i
    # 2-D arrays of cells, broadcast sublattices, a generator
    grid = cells.reshape(-1, n, d)[:, 0]
    assert b.site_index(grid[:, None, :], np.arange(n)[None, :]).tolist() == \
        np.arange(b.num_sites).reshape(-1, n).tolist()
    assert b.site_index((x for x in cells[-1].tolist()), int(subs[-1])) == b.num_sites - 1
    # a point off by more than the tolerance finds nothing
    with pytest.raises(ValueError, match="no site"):
        b.site_at(xy[0] + 3e-6)
    with pytest.raises(ValueError, match="no site"):
        b.site_at(xy + 3e-6)


@pytest.mark.parametrize("lattice, boundary", LOOKUP_CASES[:5])
def test_lookups_wrap_periodic_directions_and_refuse_open_ones(lattice, boundary):
    d = lattice.dimension
    extent = [4, 3, 2][:d]
    b = lattice.build(extent, boundary)
    periods = lattice.matrix() @ np.diag(extent)
    xy = b.graph.coordinates()
    sites = np.arange(b.num_sites)
    cells, subs = b.cell_of(sites)
    for i in range(d):
        shift = np.zeros(d, dtype=np.int64)
        shift[i] = extent[i]
        if b.periodic[i]:
            assert b.site_index(cells + shift, subs).tolist() == sites.tolist()
            assert b.site_index(cells - 3 * shift, subs).tolist() == sites.tolist()
            assert b.site_at(xy - periods[:, i]).tolist() == sites.tolist()
            assert b.site_index(tuple((cells[5] - shift).tolist()), int(subs[5])) == 5
            assert b.site_at(xy[5] + 2 * periods[:, i]) == 5
        else:
            with pytest.raises(ValueError, match=f"outside the open extent: cell component {i}"):
                b.site_index(cells + shift, subs)
            with pytest.raises(ValueError, match=f"outside the open extent: cell component {i}"):
                b.site_index(tuple((cells[5] - shift).tolist()), int(subs[5]))
            with pytest.raises(ValueError, match="outside the open extent"):
                b.site_at(xy[5] - periods[:, i])
            with pytest.raises(ValueError, match="outside the open extent"):
                b.site_at(xy - periods[:, i])


@pytest.mark.parametrize("call, error, message", [
    (lambda b: b.site_index((0, 0), 4), ValueError, r"the lattice has sublattices 0 to 3, got 4"),
    (lambda b: b.site_index((0, 0), -1), ValueError, r"sublattices 0 to 3, got -1"),
    (lambda b: b.site_index(np.zeros((3, 2), dtype=int), [0, 1, 4]), ValueError, r"sublattices 0 to 3, got 4"),
    (lambda b: b.site_index((0, 0, 0), 0), ValueError, r"2-dimensional: cell needs 2 values, got 3"),
    (lambda b: b.site_index(np.zeros((3, 3), dtype=int), 0), ValueError, r"cells need 2 values along their last"),
    (lambda b: b.site_index((0.5, 0), 0), TypeError, None),
    (lambda b: b.site_index(np.zeros((3, 2)), 0), TypeError, r"cell values must be integers"),
    (lambda b: b.site_index((0, 0), 1.0), TypeError, None),
    (lambda b: b.site_index(5, 0), TypeError, r"cell must be"),
    (lambda b: b.cell_of(48), ValueError, r"site 48 does not exist: the lattice has sites 0 to 47"),
    (lambda b: b.cell_of(-1), ValueError, r"site -1 does not exist"),
    (lambda b: b.cell_of(np.array([0, 48])), ValueError, r"site 48 does not exist"),
    (lambda b: b.cell_of(1.0), TypeError, None),
    (lambda b: b.cell_of(np.array([1.0])), TypeError, r"site values must be integers"),
    (lambda b: b.site_at((0.5, 0.5)), ValueError, r"no site of the lattice within 1e-06 of position \[0.5, 0.5\]"),
    (lambda b: b.site_at((math.nan, 0)), ValueError, r"no site of the lattice"),
    (lambda b: b.site_at((math.inf, 0)), ValueError, r"no site of the lattice"),
    (lambda b: b.site_at((0, 0, 0)), ValueError, r"position needs 2 values, got 3"),
    (lambda b: b.site_at((0, 0), tolerance=0.5), ValueError, r"tolerance must be positive and below 0.5 for the lattice"),
    (lambda b: b.site_at((0, 0), tolerance=0), ValueError, r"tolerance must be positive"),
    (lambda b: b.site_at(np.zeros((2, 3))), ValueError, r"positions need 2 values along their last axis"),
    (lambda b: b.site_at((0, 9), tolerance=0.1), ValueError, r"position \[0, 9\] lies outside the open extent"),
])
def test_lookup_bad_input(call, error, message):
    b = SS_LATTICE.build([4, 3], ["periodic", "open"])
    with pytest.raises(error, match=message):
        call(b)


def test_lookups_at_64_bit_scale_without_a_graph():
    """The arithmetic is exact beyond 32 bits: a lookup object over a box too large to build."""
    from morvane_lattices._box import box_of
    from morvane_lattices._lookup import Lookup

    lookup = Lookup()
    extent = [3 * 10 ** 6, 2 * 10 ** 6, 7]
    lookup._init_lookup(Lattice.standard("diamond"), box_of(3, extent, "periodic"))
    cell = (2_999_999, 1_999_998, 6)
    i = lookup.site_index(cell, 1)
    assert i == ((cell[0] + extent[0] * (cell[1] + extent[1] * cell[2])) * 2 + 1)
    assert i > 2 ** 32
    assert lookup.cell_of(i) == (cell, 1)
    assert lookup.site_index(np.array([cell]), np.array([1])).tolist() == [i]
    position = Lattice.standard("diamond").matrix() @ (np.array(cell) + 0.25)
    assert lookup.site_at(position, tolerance=1e-5) == i


# --- value semantics ------------------------------------------------------------------------------

def test_the_value_compares_hashes_pickles_and_repeats_by_value():
    a = Lattice([[2, 0], [0, 2]], [[0, 0], [0.5, 0], [0, 0.5], [0.5, 0.5]], site_types=[0, 1, 1, 0])
    b = Lattice(morvane.Basis([[2.0, 0.0], [0.0, 2.0]]), np.array([[0, 0], [0.5, 0], [0, 0.5], [0.5, 0.5]]),
                np.array([0, 1, 1, 0]))
    assert a == b and hash(a) == hash(b)
    assert a != SS_LATTICE and a != Lattice([[2, 0], [0, 2.5]], [[0, 0], [0.5, 0], [0, 0.5], [0.5, 0.5]])
    assert (a == "lattice") is False
    assert repr(a) == ("Lattice([[2.0, 0.0], [0.0, 2.0]], [[0.0, 0.0], [0.5, 0.0], [0.0, 0.5], [0.5, 0.5]], "
                       "site_types=[0, 1, 1, 0])")
    assert eval(repr(a), {"Lattice": Lattice}) == a
    for value in (a, Lattice.standard("kagome")):
        again = pickle.loads(pickle.dumps(value))
        assert again == value and repr(again) == repr(value) and again.name == value.name
        assert copy.deepcopy(value) == value
    assert repr(Lattice.standard("kagome")) == "Lattice.standard('kagome')"
    assert Lattice.standard("square") == SQUARE and Lattice.standard("square").name == "square" and SQUARE.name is None
    assert len({a, b, SQUARE, Lattice.standard("square")}) == 2
    with pytest.raises(AttributeError, match="immutable"):
        a._rows = ((1.0,),)
    with pytest.raises(AttributeError, match="immutable"):
        a.anything = 1
    with pytest.raises(AttributeError, match="immutable"):
        del a._positions
    assert a.site_types == (0, 1, 1, 0)


def test_reciprocal_basis_and_geometry_accessors():
    lattice = Lattice.standard("fcc")
    a, b = lattice.matrix(), lattice.reciprocal_basis()
    np.testing.assert_allclose(b.T @ a, 2 * np.pi * np.eye(3), atol=1e-12)
    assert lattice.basis().matrix_list() == [list(r) for r in lattice.rows]
    assert lattice.fractional_positions().shape == (1, 3)
    built = lattice.build(3, max_order=2)
    assert built.extent == (3, 3, 3) and built.periodic == (True,) * 3 and built.num_sites == 27
    assert "Lattice.standard('fcc') over [3, 3, 3] cells (periodic, periodic, periodic)" in repr(built)


# --- the standard lattices through the value ---------------------------------------------------------

@pytest.mark.parametrize("name", ml.names())
def test_standard_lattices_through_the_value_are_the_shipped_document(name):
    lattice = Lattice.standard(name)
    shipped = morvane.read_unitcell_from_file(ml.path(), name)
    bonds = lattice.cell_bonds(3)
    assert bonds.source.tolist() == [shipped.bond_source(k) for k in range(shipped.num_bonds)]
    assert bonds.target.tolist() == [shipped.bond_target(k) for k in range(shipped.num_bonds)]
    assert bonds.offset.tolist() == [shipped.bond_offset(k) for k in range(shipped.num_bonds)]
    assert bonds.bond_type.tolist() == [shipped.bond_type(k) for k in range(shipped.num_bonds)]
    basis = morvane.read_basis_from_file(ml.path(), name)
    d = lattice.dimension
    for k in (1, 3):
        for extent, boundary in [([3, 4, 2][:d], "periodic"), ([2, 2, 3][:d], "open")]:
            ours = lattice.graph(extent, boundary, max_order=k)
            cell = morvane.read_unitcell_from_file(ml.path(), name)
            kept = morvane.Unitcell(d)
            for s in range(cell.num_sites):
                kept.add_site(cell.coordinate(s), site_type=cell.site_type(s))
            for b in range(cell.num_bonds):
                if cell.bond_type(b) < k:
                    kept.add_bond(cell.bond_source(b), cell.bond_target(b), cell.bond_offset(b),
                                  bond_type=cell.bond_type(b))
            theirs = Graph.from_basis_unitcell_extent(basis, kept, extent, [Boundary.Periodic if boundary == "periodic"
                                                                           else Boundary.Open] * d)
            assert ours.edges_list() == theirs.edges_list()
            assert ours.bond_types_list() == theirs.bond_types_list()
            assert np.array_equal(ours.coordinates(), theirs.coordinates())
            assert ours.site_types_list() == theirs.site_types_list()
            assert ml.graph(name, extent, boundary, max_order=k).edges_list() == ours.edges_list()


def test_documents_written_from_values_read_back():
    """lattices_document writes what morvane's readers read back to the same cell and basis."""
    entries = [ml.DocumentEntry("shastry", SS_LATTICE, ["Shastry-Sutherland cell, square bonds only."]),
               ml.DocumentEntry("skewed", SKEWED[0], notes=["Nearly degenerate basis."])]
    text = ml.lattices_document(entries, max_order=2, header=["Two lattices."])
    assert text.startswith("<LATTICES>\n  <!-- Two lattices. -->\n")
    assert "Bond type 1, next-nearest neighbours: distance 1.41421356237, 4 per site." in text
    for e in entries:
        cell = morvane.read_unitcell_from_string(text, e.name)
        bonds = e.lattice.cell_bonds(2)
        assert [cell.bond_offset(k) for k in range(cell.num_bonds)] == bonds.offset.tolist()
        assert morvane.read_basis_from_string(text, e.name).matrix_list() == [list(r) for r in e.lattice.rows]
    with pytest.raises(ValueError, match="max_order must be at least 1"):
        ml.lattices_document(entries, max_order=0)
