"""Graph: construction, queries, editing with its checks, neighbour order, and the bulk exports."""

import math
import struct

import pytest

from morvane import Basis, Boundary, Graph, Unitcell

from optional_numpy import needs_numpy, np


def adjacency(g):
    """Every site's (neighbour, bond) entries in adjacency order."""
    return [[(g.neighbor(s, k), g.neighbor_bond(s, k)) for k in range(g.num_neighbors(s))]
            for s in range(g.num_sites)]


def state(g):
    return (g.dimension, g.coordinates_list(), g.site_types_list(), g.edges_list(), g.bond_types_list(),
            adjacency(g))


def rebuilt(g):
    """The same graph made one site and one bond at a time."""
    r = Graph(g.dimension)
    for coordinate, t in zip(g.coordinates_list(), g.site_types_list()):
        r.add_site(coordinate, t)
    for (s, t), bt in zip(g.edges_list(), g.bond_types_list()):
        r.add_bond(s, t, bt)
    return r


def bits(x):
    return struct.pack("<d", x)


@pytest.fixture
def example():
    g = Graph(2)
    assert g.add_site([0.0, 0.0]) == 0
    assert g.add_site([1.0, 0.0], 5) == 1
    assert g.add_bond(0, 1) == 0
    assert g.add_bond(1, 0, 2) == 1
    return g


# ---------------------------------------------------------------------------------------------
# Construction and representation


@pytest.mark.parametrize("dim", [0, 1, 3, 2**64 - 1])
def test_new_graph_is_empty(dim):
    g = Graph(dim)
    assert (g.dimension, g.num_sites, g.num_bonds) == (dim, 0, 0)
    assert repr(g) == str(g) == f"Graph(dimension={dim}, num_sites=0, num_bonds=0)"


def test_repr_counts():
    assert repr(Graph.simple(2, 3)) == "Graph(dimension=2, num_sites=9, num_bonds=18)"


@pytest.mark.parametrize("n", [0, 1, 2, 4, 5, 7])
def test_fully_connected(n):
    g = Graph.fully_connected(n)
    assert (g.dimension, g.num_sites, g.num_bonds) == (0, n, n * (n - 1) // 2)
    pairs = [[j, k] for j in range(n) for k in range(j + 1, n)]
    assert g.edges_list() == pairs
    assert g.bond_types_list() == [0] * len(pairs)
    assert g.site_types_list() == [0] * n
    assert g.coordinates_list() == [[]] * n
    for j in range(n):
        assert [g.neighbor(j, k) for k in range(g.num_neighbors(j))] == [s for s in range(n) if s != j]
        for k in range(g.num_neighbors(j)):
            a, b = sorted((j, g.neighbor(j, k)))
            assert g.neighbor_bond(j, k) == a * n - a * (a + 1) // 2 + (b - a - 1)
    assert state(g) == state(rebuilt(g))


@needs_numpy
def test_fully_connected_four_in_bond_order():
    g = Graph.fully_connected(4)
    assert [g.edge_sites(b) for b in range(6)] == [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]
    assert [g.num_neighbors(s) for s in range(4)] == [3, 3, 3, 3]
    assert g.coordinates().shape == (4, 0)
    assert g.coordinate(0) == []


# ---------------------------------------------------------------------------------------------
# Queries


@needs_numpy
def test_example_queries(example):
    g = example
    assert g.num_neighbors(0) == 2
    assert g.neighbor(0, 1) == 1
    assert g.neighbor_bond(0, 1) == 1
    assert g.edge_sites(1) == (1, 0)
    assert (g.source(1), g.target(1), g.bond_type(1)) == (1, 0, 2)
    assert g.site_types_list() == [0, 5]
    assert g.site_type(1) == 5
    assert g.coordinate(1) == [1.0, 0.0]
    bt = g.bond_types()
    assert bt.dtype == np.int32 and bt.tolist() == [0, 2]
    e = g.edges()
    assert e.dtype == np.uint64 and e.tolist() == [[0, 1], [1, 0]]


@pytest.mark.parametrize("call, expected", [
    (lambda g: g.neighbor(0, 2), "neighbor index out of range"),
    (lambda g: g.neighbor_bond(1, 2), "neighbor index out of range"),
    (lambda g: g.neighbor(2, 0), "site index out of range"),
    (lambda g: g.neighbor_bond(2, 99), "site index out of range"),  # the site is examined first
    (lambda g: g.site_type(2), "site index out of range"),
    (lambda g: g.coordinate(2**64 - 1), "site index out of range"),
    (lambda g: g.num_neighbors(2), "site index out of range"),
    (lambda g: g.source(2), "bond index out of range"),
    (lambda g: g.target(2), "bond index out of range"),
    (lambda g: g.bond_type(3), "bond index out of range"),
    (lambda g: g.edge_sites(2), "bond index out of range"),
    (lambda g: Graph(1).edge_sites(0), "bond index out of range"),
    (lambda g: Graph(1).site_type(0), "site index out of range"),
])
def test_index_errors(example, call, expected):
    with pytest.raises(IndexError) as info:
        call(example)
    assert str(info.value) == expected


def test_conversion_comes_before_the_index_checks(example):
    with pytest.raises(OverflowError):
        example.neighbor(7, -1)
    with pytest.raises(TypeError, match="^argument 'neighbor': "):
        example.neighbor(7, 0.0)


def test_results_are_new_objects(example):
    a, b = example.coordinate(0), example.coordinate(0)
    assert a == b and a is not b
    a.append(9.0)
    assert example.coordinate(0) == [0.0, 0.0]
    rows = example.edges_list()
    rows[0][0] = 99
    assert example.edges_list() == [[0, 1], [1, 0]]


# ---------------------------------------------------------------------------------------------
# Editing


@needs_numpy
def test_add_site_keeps_values_bit_exact():
    g = Graph(4)
    values = [7.5, -3.0, -0.0, 1e300]
    g.add_site(values, -(2**31))
    g.add_site([math.inf, -math.inf, math.nan, 5e-324], 2**31 - 1)
    assert [bits(x) for x in g.coordinate(0)] == [bits(x) for x in values]
    assert [bits(x) for x in g.coordinates()[0]] == [bits(x) for x in values]
    second = g.coordinate(1)
    assert second[:2] == [math.inf, -math.inf] and math.isnan(second[2]) and second[3] == 5e-324
    assert g.site_types_list() == [-(2**31), 2**31 - 1]
    assert g.site_types().tolist() == [-(2**31), 2**31 - 1]


@pytest.mark.parametrize("dim, coordinate, expected", [
    (2, [0.0], "site coordinate dimension mismatch: expected 2, got 1"),
    (2, [0.0, 0.0, 0.0], "site coordinate dimension mismatch: expected 2, got 3"),
    (0, [1.0], "site coordinate dimension mismatch: expected 0, got 1"),
    (3, [], "site coordinate dimension mismatch: expected 3, got 0"),
])
def test_add_site_length_check(dim, coordinate, expected):
    g = Graph(dim)
    with pytest.raises(ValueError) as info:
        g.add_site(coordinate)
    assert str(info.value) == expected
    assert g.num_sites == 0


@needs_numpy
def test_add_site_in_dimension_zero():
    g = Graph(0)
    assert [g.add_site([]), g.add_site(()), g.add_site(range(0), 3)] == [0, 1, 2]
    assert g.coordinates().shape == (3, 0)
    assert g.coordinates_list() == [[], [], []]


@pytest.mark.parametrize("source, target, error, expected", [
    (7, 7, IndexError, "source index out of range"),
    (2, 0, IndexError, "source index out of range"),
    (0, 5, IndexError, "target index out of range"),
    (1, 2, IndexError, "target index out of range"),
    (0, 0, ValueError, "self loop is not allowed"),
    (1, 1, ValueError, "self loop is not allowed"),
])
def test_add_bond_checks_in_order(example, source, target, error, expected):
    before = state(example)
    with pytest.raises(error) as info:
        example.add_bond(source, target)
    assert type(info.value) is error
    assert str(info.value) == expected
    assert state(example) == before


def test_add_bond_converts_every_argument_before_checking(example):
    with pytest.raises(TypeError, match="^argument 'bond_type': "):
        example.add_bond(7, 7, None)
    with pytest.raises(OverflowError):
        example.add_bond(0, 0, 2**31)
    assert example.num_bonds == 2


def test_parallel_bonds():
    g = Graph(1)
    g.add_site([0.0])
    g.add_site([1.0])
    assert [g.add_bond(0, 1), g.add_bond(0, 1)] == [0, 1]
    assert adjacency(g) == [[(1, 0), (1, 1)], [(0, 0), (0, 1)]]


def test_bond_keeps_the_argument_order():
    g = Graph(0)
    for _ in range(3):
        g.add_site([])
    g.add_bond(2, 0, 7)
    assert (g.source(0), g.target(0), g.bond_type(0)) == (2, 0, 7)
    assert adjacency(g) == [[(2, 0)], [], [(0, 0)]]


def lattice_chain():
    u = Unitcell(1)
    u.add_site([0.0])
    u.add_site([0.5], 1)
    u.add_bond(0, 1, [0])
    u.add_bond(1, 0, [1], 2)
    return Graph.from_basis_unitcell_extent(Basis([[1.0]]), u, [3], [Boundary.Periodic])


@pytest.mark.parametrize("make, edits", [
    (lambda: Graph.simple(1, 4), [("bond", 0, 2), ("bond", 1, 0), ("site", [9.0]), ("bond", 4, 0),
                                  ("bond", 3, 4)]),
    (lambda: Graph.simple(2, 2), [("bond", 0, 3, 5), ("bond", 3, 0), ("bond", 1, 2)]),
    (lambda: Graph.fully_connected(4), [("bond", 3, 0, 1), ("site", []), ("site", []), ("bond", 5, 4),
                                        ("bond", 0, 4)]),
    (lattice_chain, [("bond", 5, 0), ("bond", 0, 3, -1), ("site", [0.25])]),
    (lambda: Graph.fully_connected(0), [("site", []), ("site", []), ("bond", 1, 0)]),
])
def test_bonds_added_after_bulk_construction_come_last(make, edits):
    bulk = make()
    reference = rebuilt(bulk)
    assert state(bulk) == state(reference)
    for edit in edits:
        for g in (bulk, reference):
            if edit[0] == "site":
                g.add_site(edit[1])
            else:
                g.add_bond(*edit[1:])
    assert state(bulk) == state(reference)


def test_new_bond_follows_the_lattice_bonds():
    g = Graph.simple(1, 4)  # bonds (0,1) (1,2) (2,3) (3,0)
    assert g.add_bond(0, 2) == 4
    assert adjacency(g)[0] == [(1, 0), (3, 3), (2, 4)]
    assert adjacency(g)[2] == [(1, 1), (3, 2), (0, 4)]


# ---------------------------------------------------------------------------------------------
# Bulk export


ARRAYS = [("coordinates", "float64", "coordinates_list"), ("site_types", "int32", "site_types_list"),
          ("edges", "uint64", "edges_list"), ("bond_types", "int32", "bond_types_list")]


@needs_numpy
@pytest.mark.parametrize("make, shapes", [
    (lambda: Graph(3), [(0, 0), (0,), (0, 0), (0,)]),
    (lambda: Graph.fully_connected(3), [(3, 0), (3,), (3, 2), (3,)]),
    (lambda: Graph.fully_connected(1), [(1, 0), (1,), (0, 0), (0,)]),
    (lambda: Graph.simple(2, 3), [(9, 2), (9,), (18, 2), (18,)]),
    (lattice_chain, [(6, 1), (6,), (6, 2), (6,)]),
])
def test_array_dtypes_shapes_and_lists(make, shapes):
    g = make()
    for (method, dtype, list_method), shape in zip(ARRAYS, shapes):
        array = getattr(g, method)()
        assert type(array) is np.ndarray
        assert array.dtype == dtype, method
        assert array.shape == shape, method
        assert array.flags.c_contiguous and array.flags.writeable
        assert array.tolist() == getattr(g, list_method)(), method


@needs_numpy
@pytest.mark.parametrize("method", [m for m, _, _ in ARRAYS])
def test_arrays_are_new_and_independent(method):
    g = lattice_chain()
    before = state(g)
    first, second = getattr(g, method)(), getattr(g, method)()
    assert first is not second
    assert not np.shares_memory(first, second)
    reference = second.copy()
    first[...] = 77
    assert np.array_equal(second, reference)
    assert np.array_equal(getattr(g, method)(), reference)
    assert state(g) == before


@needs_numpy
def test_arrays_outlive_the_graph():
    g = lattice_chain()
    types, coords = g.bond_types(), g.coordinates()
    expected = (g.bond_types_list(), g.coordinates_list())
    del g
    assert (types.tolist(), coords.tolist()) == expected


def test_list_exports_of_a_lattice():
    g = lattice_chain()
    assert g.coordinates_list() == [[0.0], [0.5], [1.0], [1.5], [2.0], [2.5]]
    assert g.site_types_list() == [0, 1, 0, 1, 0, 1]
    assert g.edges_list() == [[0, 1], [1, 2], [2, 3], [3, 4], [4, 5], [5, 0]]
    assert g.bond_types_list() == [0, 2, 0, 2, 0, 2]
