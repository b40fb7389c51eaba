"""Lattice graphs from a basis and a unit cell: numbering, placement, wrapping, and the checks."""

import math
import random
import struct

import pytest

from morvane import Basis, Boundary, Graph, Unitcell

from optional_numpy import needs_numpy

Open, Periodic = Boundary.Open, Boundary.Periodic
BIG = 2**63 - 1
SMALL = -(2**63)


def bits(values):
    return [struct.pack("<d", x) for x in values]


def make_cell(d, sites, bonds):
    u = Unitcell(d)
    for coordinate, t in sites:
        u.add_site(coordinate, t)
    for source, target, offset, t in bonds:
        u.add_bond(source, target, offset, t)
    return u


def expected_graph(rows, sites, bonds, extent, boundary):
    """The lattice worked out directly: cells with direction 0 fastest, positions M·(x + f)
    summed left to right, bonds wrapped (exact residue) or dropped, self loops skipped."""
    d = len(extent)
    n = len(sites)
    cells = math.prod(extent)
    stride = [math.prod(extent[:i]) for i in range(d)]

    def cell_vector(c):
        x = []
        for e in extent:
            x.append(c % e)
            c //= e
        return x

    coordinates, types = [], []
    for c in range(cells):
        x = cell_vector(c)
        for f, t in sites:
            v = [float(x[i]) + f[i] for i in range(d)]
            position = []
            for j in range(d):
                total = rows[j][0] * v[0]
                for i in range(1, d):
                    total += rows[j][i] * v[i]
                position.append(total)
            coordinates.append(position)
            types.append(t)
    edges, bond_types = [], []
    for c in range(cells):
        x = cell_vector(c)
        for a, b, o, t in bonds:
            y = [x[i] + o[i] for i in range(d)]
            if any(boundary[i] == Open and not 0 <= y[i] < extent[i] for i in range(d)):
                continue
            y = [y[i] % extent[i] for i in range(d)]
            u, w = c * n + a, sum(y[i] * stride[i] for i in range(d)) * n + b
            if u != w:
                edges.append([u, w])
                bond_types.append(t)
    return coordinates, types, edges, bond_types


def adjacency(g):
    return [[(g.neighbor(s, k), g.neighbor_bond(s, k)) for k in range(g.num_neighbors(s))]
            for s in range(g.num_sites)]


def adjacency_of(num_sites, edges):
    """The neighbour lists that adding `edges` one by one gives."""
    lists = [[] for _ in range(num_sites)]
    for b, (u, w) in enumerate(edges):
        lists[u].append((w, b))
        lists[w].append((u, b))
    return lists


def check_against_expected(rows, sites, bonds, extent, boundary):
    d = len(extent)
    g = Graph.from_basis_unitcell_extent(Basis(rows), make_cell(d, sites, bonds), extent, boundary)
    coordinates, types, edges, bond_types = expected_graph(rows, sites, bonds, extent, boundary)
    assert g.dimension == d
    assert g.num_sites == len(types)
    assert [bits(c) for c in g.coordinates_list()] == [bits(c) for c in coordinates]
    assert g.site_types_list() == types
    assert g.edges_list() == edges
    assert g.bond_types_list() == bond_types
    assert adjacency(g) == adjacency_of(len(types), edges)
    return g


def chain(offset=1):
    return make_cell(1, [([0.0], 0)], [(0, 0, [offset], 0)])


# ---------------------------------------------------------------------------------------------
# Small lattices written out in full: cell order, chains, far offsets, a two-site cell, basis
# vectors as columns, dimension zero and Graph.simple


def test_cell_order():
    g = Graph.from_basis_unitcell_extent(Basis.simple(2), Unitcell.simple(2), [3, 2], [Open, Open])
    assert g.coordinates_list() == [[0.0, 0.0], [1.0, 0.0], [2.0, 0.0], [0.0, 1.0], [1.0, 1.0], [2.0, 1.0]]


@pytest.mark.parametrize("extent, boundary, edges", [
    (4, Open, [[0, 1], [1, 2], [2, 3]]),
    (4, Periodic, [[0, 1], [1, 2], [2, 3], [3, 0]]),
    (2, Periodic, [[0, 1], [1, 0]]),
    (2, Open, [[0, 1]]),
    (1, Periodic, []),
    (1, Open, []),
])
def test_chain(extent, boundary, edges):
    g = Graph.from_basis_unitcell_extent(Basis([[1.0]]), chain(), [extent], [boundary])
    assert g.coordinates_list() == [[float(i)] for i in range(extent)]
    assert g.edges_list() == edges
    assert g.bond_types_list() == [0] * len(edges)


def test_periodic_chain_of_two_has_parallel_bonds():
    g = Graph.from_basis_unitcell_extent(Basis([[1.0]]), chain(), [2], [Periodic])
    assert adjacency(g) == [[(1, 0), (1, 1)], [(0, 0), (0, 1)]]


@pytest.mark.parametrize("offset, periodic_target", [
    (5, 2), (-1, 2), (3, 0), (-3, 0), (-4, 2), (7, 1),
    (BIG, BIG % 3), (SMALL, SMALL % 3), (BIG - 1, (BIG - 1) % 3), (SMALL + 1, (SMALL + 1) % 3),
])
def test_far_offsets_on_three_cells(offset, periodic_target):
    basis = Basis([[1.0]])
    g = Graph.from_basis_unitcell_extent(basis, chain(offset), [3], [Periodic])
    wanted = [[c, (c + periodic_target) % 3] for c in range(3)]
    assert g.edges_list() == [e for e in wanted if e[0] != e[1]]
    assert Graph.from_basis_unitcell_extent(basis, chain(offset), [3], [Open]).num_bonds == (
        3 - abs(offset) if abs(offset) < 3 else 0)


def test_two_site_cell():
    cell = make_cell(1, [([0.0], 0), ([0.5], 0)], [(0, 1, [0], 0), (1, 0, [1], 0)])
    g = Graph.from_basis_unitcell_extent(Basis([[1.0]]), cell, [2], [Open])
    assert g.coordinates_list() == [[0.0], [0.5], [1.0], [1.5]]
    assert g.edges_list() == [[0, 1], [1, 2], [2, 3]]
    g = Graph.from_basis_unitcell_extent(Basis([[1.0]]), cell, [2], [Periodic])
    assert g.edges_list() == [[0, 1], [1, 2], [2, 3], [3, 0]]


def test_basis_vectors_are_columns():
    basis = Basis([[1.0, 0.5], [0.0, 1.0]])
    g = Graph.from_basis_unitcell_extent(basis, make_cell(2, [([0.0, 0.0], 0)], []), [2, 2], [Open, Open])
    assert g.coordinate(2) == [0.5, 1.0]      # cell vector (0, 1)
    assert g.coordinate(1) == [1.0, 0.0]      # cell vector (1, 0)
    sheared = Basis([[1.0, 1.0], [0.0, 1.0]])  # a_0 = (1, 0), a_1 = (1, 1)
    g = Graph.from_basis_unitcell_extent(sheared, make_cell(2, [([0.0, 0.0], 0)], []), [2, 2], [Open, Open])
    assert g.coordinates_list() == [[0.0, 0.0], [1.0, 0.0], [1.0, 1.0], [2.0, 1.0]]


@needs_numpy
def test_dimension_zero():
    cell = make_cell(0, [([], 4), ([], 5), ([], 6)], [(0, 1, [], 1), (1, 1, [], 2), (2, 0, [], 3), (0, 0, [], 4)])
    g = Graph.from_basis_unitcell_extent(Basis([]), cell, [], [])
    assert (g.dimension, g.num_sites) == (0, 3)
    assert g.coordinates().shape == (3, 0)
    assert g.site_types_list() == [4, 5, 6]
    assert g.edges_list() == [[0, 1], [2, 0]]
    assert g.bond_types_list() == [1, 3]
    g = Graph.from_basis_unitcell_length(Basis([]), cell, 5, Periodic)
    assert g.num_sites == 3 and g.num_bonds == 2


@pytest.mark.parametrize("dim, length, sites, bonds", [
    (2, 3, 9, 18), (2, 2, 4, 8), (3, 1, 1, 0), (0, 5, 1, 0), (1, 1, 1, 0), (1, 2, 2, 2), (3, 3, 27, 81),
    (4, 2, 16, 64),
])
def test_simple_counts(dim, length, sites, bonds):
    g = Graph.simple(dim, length)
    assert (g.dimension, g.num_sites, g.num_bonds) == (dim, sites, bonds)
    assert all(g.num_neighbors(s) == 2 * dim * (length > 1) for s in range(sites))


@pytest.mark.parametrize("dim, length", [(2, 3), (2, 2), (3, 3), (1, 5), (0, 4)])
def test_simple_is_the_periodic_hypercubic_lattice(dim, length):
    g = Graph.simple(dim, length)
    rows = [[1.0 if i == j else 0.0 for j in range(dim)] for i in range(dim)]
    bonds = [(0, 0, [1 if j == i else 0 for j in range(dim)], 0) for i in range(dim)]
    coordinates, types, edges, bond_types = expected_graph(rows, [([0.0] * dim, 0)], bonds, [length] * dim,
                                                           [Periodic] * dim)
    assert g.coordinates_list() == coordinates
    assert g.site_types_list() == types
    assert g.edges_list() == edges
    assert g.bond_types_list() == bond_types
    assert adjacency(g) == adjacency_of(len(types), edges)


def test_simple_first_bonds():
    g = Graph.simple(2, 3)
    assert g.edge_sites(0) == (0, 1)
    assert g.edge_sites(1) == (0, 3)
    assert repr(g) == "Graph(dimension=2, num_sites=9, num_bonds=18)"


# ---------------------------------------------------------------------------------------------
# Against the construction worked out directly


def random_case(seed, d, extent, boundary, offsets):
    rng = random.Random(seed)
    rows = [[rng.uniform(-2.0, 2.0) if rng.random() < 0.8 else rng.choice([0.0, -0.0, 1.0])
             for _ in range(d)] for _ in range(d)]
    sites = [([rng.random() for _ in range(d)], rng.randint(-5, 5)) for _ in range(3)]
    bonds = [(rng.randrange(3), rng.randrange(3), [rng.choice(offsets) for _ in range(d)], rng.randint(-9, 9))
             for _ in range(6)]
    bonds.append((1, 1, [0] * d, 0))  # a self loop in every cell
    return rows, sites, bonds, extent, boundary


CASES = [
    (1, [5], [Open]),
    (1, [5], [Periodic]),
    (1, [1], [Periodic]),
    (1, [2], [Periodic]),
    (1, [3], [Open]),
    (2, [2, 3], [Periodic, Periodic]),
    (2, [5, 1], [Open, Open]),
    (3, [3, 1, 2], [Periodic, Periodic, Periodic]),
    (2, [3, 4], [Open, Periodic]),
    (2, [4, 3], [Periodic, Open]),
    (2, [1, 2], [Periodic, Periodic]),
    (2, [2, 2], [Periodic, Periodic]),
    (3, [2, 3, 2], [Periodic, Open, Periodic]),
    (3, [1, 1, 1], [Open, Open, Open]),
    (4, [2, 1, 2, 3], [Periodic, Periodic, Open, Periodic]),
]


@pytest.mark.parametrize("d, extent, boundary", CASES)
@pytest.mark.parametrize("offsets", [[-1, 0, 1], [-7, -3, 2, 5, 11], [BIG, SMALL, BIG - 1, SMALL + 1, 0, 1]],
                         ids=["near", "far", "extreme"])
def test_matches_the_direct_construction(d, extent, boundary, offsets):
    for seed in range(4):
        check_against_expected(*random_case(seed, d, extent, boundary, offsets))


# Rows long enough to be written in several blocks, with bonds that wrap at both ends of a row
# and between rows, bonds dropped at open boundaries (so cells differ in their bond counts), and
# bonds from a site to its own copies.
@pytest.mark.parametrize("d, extent, boundary, offsets", [
    (1, [700], [Periodic], [-3, -1, 0, 1, 2, 699, 700, -701]),
    (1, [700], [Open], [-3, -1, 0, 1, 2, 699, 300]),
    (2, [333, 3], [Periodic, Periodic], [-1, 0, 1, 5]),
    (2, [333, 3], [Open, Periodic], [-1, 0, 1, 5]),
    (2, [150, 4], [Periodic, Open], [-2, 0, 1, 149]),
    (3, [130, 2, 3], [Open, Open, Periodic], [-1, 0, 1]),
])
@pytest.mark.parametrize("open_crossed", [False, True], ids=["every-bond-everywhere", "open-crossed"])
def test_long_rows(d, extent, boundary, offsets, open_crossed):
    for seed in range(3):
        rows, sites, bonds, _, _ = random_case(seed, d, extent, boundary, offsets)
        if not open_crossed:
            bonds = [(a, b, [0 if boundary[i] == Open else o[i] for i in range(d)], t) for a, b, o, t in bonds]
        bonds += [(2, 2, [1] + [0] * (d - 1), 4), (0, 0, [-1] + [0] * (d - 1), 5)]
        check_against_expected(rows, sites, bonds, extent, boundary)


@pytest.mark.parametrize("d, extent", [(1, [9]), (2, [7, 3]), (3, [5, 2, 3]), (4, [3, 2, 2, 2])])
@pytest.mark.parametrize("n", [1, 2, 3])
def test_small_cells_with_any_basis(d, extent, n):
    # Cells of up to three sites have a path of their own; the coordinates keep the same bits.
    for seed in range(4):
        rows, sites, bonds, _, _ = random_case(seed, d, extent, [Periodic] * d, [-1, 0, 1])
        bonds = [(a % n, b % n, o, t) for a, b, o, t in bonds]
        check_against_expected(rows, sites[:n], bonds, extent, [Periodic] * d)


@pytest.mark.parametrize("d, extent", [(1, [9]), (2, [7, 3]), (3, [5, 2, 3]), (4, [3, 2, 2, 2])])
@pytest.mark.parametrize("n", [4, 7])
def test_larger_cells_with_any_basis(d, extent, n):
    # Cells of more sites share one path whatever their size; the coordinates keep the same bits.
    for seed in range(3):
        rows, sites, bonds, _, _ = random_case(seed, d, extent, [Periodic] * d, [-1, 0, 1])
        rng = random.Random(100 + seed)
        sites += [([rng.random() for _ in range(d)], rng.randint(-5, 5)) for _ in range(n - len(sites))]
        bonds += [(rng.randrange(n), rng.randrange(n), [rng.choice([-1, 0, 1]) for _ in range(d)], 7)
                  for _ in range(n)]
        check_against_expected(rows, sites, bonds, extent, [Periodic] * d)


@pytest.mark.parametrize("extent, boundary", [([6, 12], [Periodic, Open]), ([5, 12, 3], [Open, Open, Periodic])])
def test_rows_holding_different_bond_counts(extent, boundary):
    # Rows 7..10 keep only the short bond along direction 1, rows 0..6 both: a row and the row
    # its incoming long bonds start in hold different counts, row after row.
    d = len(extent)
    bonds = [(0, 0, [0, 1] + [0] * (d - 2), 1), (0, 0, [0, 5] + [0] * (d - 2), 2),
             (0, 0, [1] + [0] * (d - 1), 3), (0, 1, [0, -3] + [0] * (d - 2), 4)]
    rows = [[1.0 if i == j else 0.0 for j in range(d)] for i in range(d)]
    check_against_expected(rows, [([0.0] * d, 0), ([0.5] * d, 1)], bonds, extent, boundary)


@pytest.mark.parametrize("e0", [1, 4])
@pytest.mark.parametrize("boundary0", [Open, Periodic])
@pytest.mark.parametrize("extra", [[], [(0, 1, [0, 1], 4)], [(1, 0, [0, -1], 4), (0, 1, [0, 1], 5)]],
                         ids=["alone", "parallel", "both-ways"])
def test_row_whose_incoming_bonds_start_in_other_bonds_of_equal_count(e0, boundary0, extra):
    # Open along direction 1 over 10 rows: bond 0 exists in rows 0..4, bond 2 in rows 5..9, bond
    # 1 in rows 0..8. Row 6 holds the same bonds as row 5, its ends reach the same rows, and the
    # row its incoming bond 1 starts in (row 5) holds as many bonds as row 4 did, but other ones:
    # there bond 1 comes first, in row 4 second. Row 6 is not row 5 moved on.
    bonds = [(0, 1, [0, 5], 1), (0, 1, [0, 1], 2), (1, 0, [0, -5], 3)] + extra
    sites = [([0.0, 0.0], 0), ([0.5, 0.5], 1)]
    check_against_expected([[1.0, 0.0], [0.0, 1.0]], sites, bonds, [e0, 10], [boundary0, Open])


@pytest.mark.parametrize("e", [1, 2, 3, 5, 7])
@pytest.mark.parametrize("offset", [BIG, SMALL, BIG - 2, SMALL + 3, -(2**62), 2**62])
def test_extreme_offsets_give_the_exact_residue(e, offset):
    sites = [([0.0, 0.0], 0), ([0.5, 0.5], 1)]
    bonds = [(0, 1, [0, offset], 0), (1, 0, [0, -offset - 1], 1), (0, 0, [0, offset], 2), (1, 1, [offset, 1], 3)]
    g = check_against_expected([[1.0, 0.0], [0.0, 1.0]], sites, bonds, [2, e], [Open, Periodic])
    assert g.num_bonds >= e  # the first bond exists in every cell


def test_residue_of_extreme_offsets_by_hand():
    cell = make_cell(1, [([0.0], 0), ([0.5], 0)], [(0, 1, [SMALL], 0), (1, 0, [BIG], 0)])
    g = Graph.from_basis_unitcell_extent(Basis([[2.0]]), cell, [3], [Periodic])
    # SMALL = 1 (mod 3) and BIG = 1 (mod 3): every bond reaches the next cell
    assert g.edges_list() == [[0, 3], [1, 2], [2, 5], [3, 4], [4, 1], [5, 0]]
    assert g.coordinates_list() == [[0.0], [1.0], [2.0], [3.0], [4.0], [5.0]]


def test_length_constructor_is_the_extent_constructor():
    rows, sites, bonds, _, _ = random_case(11, 2, None, None, [-2, -1, 0, 1, 2])
    for boundary in (Open, Periodic):
        by_length = Graph.from_basis_unitcell_length(Basis(rows), make_cell(2, sites, bonds), 3, boundary)
        by_extent = check_against_expected(rows, sites, bonds, [3, 3], [boundary, boundary])
        assert by_length.coordinates_list() == by_extent.coordinates_list()
        assert by_length.edges_list() == by_extent.edges_list()
        assert by_length.bond_types_list() == by_extent.bond_types_list()


def test_arguments_are_left_unchanged():
    basis = Basis([[1.0, 0.5], [0.0, 1.0]])
    cell = make_cell(2, [([0.25, 0.5], 3)], [(0, 0, [1, 0], 1), (0, 0, [0, 1], 2)])
    before = (basis.matrix_list(), repr(cell), cell.bond_offset(1))
    extent, boundary = [2, 3], [Open, Periodic]
    g = Graph.from_basis_unitcell_extent(basis, cell, extent, boundary)
    g.add_site([0.0, 0.0])
    assert (basis.matrix_list(), repr(cell), cell.bond_offset(1)) == before
    assert extent == [2, 3] and boundary == [Open, Periodic]
    assert Graph.from_basis_unitcell_extent(basis, cell, extent, boundary).num_sites == 6


# ---------------------------------------------------------------------------------------------
# The checks of the three constructors and their order


def mismatched():
    return Basis.simple(2), Unitcell.simple(3)


@pytest.mark.parametrize("call, expected", [
    (lambda: Graph.simple(2, 0), "length must be positive"),
    (lambda: Graph.simple(0, 0), "length must be positive"),
    (lambda: Graph.from_basis_unitcell_length(Basis.simple(1), Unitcell.simple(1), 0, Open),
     "length must be positive"),
    (lambda: Graph.from_basis_unitcell_length(*mismatched(), 0, Open),
     "basis and unitcell dimensions must match"),
    (lambda: Graph.from_basis_unitcell_extent(*mismatched(), [], []),
     "basis and unitcell dimensions must match"),
    (lambda: Graph.from_basis_unitcell_extent(*mismatched(), [0, -1, 0, 0], [Open]),
     "basis and unitcell dimensions must match"),
    (lambda: Graph.from_basis_unitcell_extent(Basis.simple(2), Unitcell.simple(2), [2, 2, 2], [Open] * 5),
     "extent dimension mismatch: expected 2, got 3"),
    (lambda: Graph.from_basis_unitcell_extent(Basis.simple(2), Unitcell.simple(2), [0], []),
     "extent dimension mismatch: expected 2, got 1"),
    (lambda: Graph.from_basis_unitcell_extent(Basis.simple(2), Unitcell.simple(2), [2, 0], [Open] * 2),
     "extent values must be positive"),
    (lambda: Graph.from_basis_unitcell_extent(Basis.simple(2), Unitcell.simple(2), [-1, 2], [Open] * 2),
     "extent values must be positive"),
    (lambda: Graph.from_basis_unitcell_extent(Basis.simple(2), Unitcell.simple(2), [SMALL, BIG], [Open] * 2),
     "extent values must be positive"),
    (lambda: Graph.from_basis_unitcell_extent(Basis.simple(2), Unitcell.simple(2), [2, 0], [Open] * 3),
     "boundary dimension must match unitcell dimension"),
    (lambda: Graph.from_basis_unitcell_extent(Basis.simple(2), Unitcell.simple(2), [2, 2], []),
     "boundary dimension must match unitcell dimension"),
])
def test_value_checks(call, expected):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == expected


@pytest.mark.parametrize("call, error, prefix", [
    (lambda: Graph.simple(-1, 0), OverflowError, ""),
    (lambda: Graph.simple(2, -1), OverflowError, ""),
    (lambda: Graph.simple(None, 0), TypeError, "argument 'dim': "),
    (lambda: Graph.from_basis_unitcell_length(*mismatched(), -1, Open), OverflowError, ""),
    (lambda: Graph.from_basis_unitcell_length(*mismatched(), 0, 0), TypeError, "argument 'boundary': "),
    (lambda: Graph.from_basis_unitcell_length(Basis.simple(3), Basis.simple(3), 0, Open), TypeError,
     "argument 'unitcell': "),
    (lambda: Graph.from_basis_unitcell_extent(Unitcell.simple(3), Unitcell.simple(2), [0], [Open]), TypeError,
     "argument 'basis': "),
    (lambda: Graph.from_basis_unitcell_extent(*mismatched(), "ab", []), TypeError, "argument 'extent': "),
    (lambda: Graph.from_basis_unitcell_extent(*mismatched(), [1.5], []), TypeError, "argument 'extent': "),
    (lambda: Graph.from_basis_unitcell_extent(*mismatched(), [2**63], []), OverflowError, ""),
    (lambda: Graph.from_basis_unitcell_extent(*mismatched(), [0], [0]), TypeError, "argument 'boundary': "),
    (lambda: Graph.from_basis_unitcell_extent(*mismatched(), [0], Open), TypeError, "argument 'boundary': "),
])
def test_every_argument_is_converted_before_any_check(call, error, prefix):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    assert str(info.value).startswith(prefix)
    assert prefix or "argument" not in str(info.value)


@pytest.mark.parametrize("call", [
    lambda: Graph.simple(1, 2**63),
    lambda: Graph.simple(2, 2**64 - 1),
    lambda: Graph.from_basis_unitcell_length(Basis.simple(1), Unitcell.simple(1), 2**63, Open),
    lambda: Graph.from_basis_unitcell_length(Basis.simple(3), Unitcell(3), 2**64 - 1, Periodic),
])
def test_length_beyond_the_signed_range_panics_the_model(call, capfd):
    with pytest.raises(RuntimeError) as info:
        call()
    assert type(info.value) is RuntimeError
    assert str(info.value) == "morvane-core panicked"
    assert capfd.readouterr().err  # the failure is reported on stderr, not in the exception
    assert Graph.simple(1, 3).num_bonds == 3


def test_length_beyond_the_signed_range_without_directions():
    # with no direction there is no extent to refuse: one cell
    g = Graph.simple(0, 2**63)
    assert (g.num_sites, g.num_bonds) == (1, 0)
