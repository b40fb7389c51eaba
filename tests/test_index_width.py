"""Graphs whose counts cross the 32-bit index limit read exactly as graphs that never did.

Graphs hold indices in 32 bits while their counts of sites and adjacency items stay below a
limit, and in 64 bits beyond it, widening in place when add_site crosses it. CI builds the module
once with the limit lowered (MORVANE_TEST_NARROW_LIMIT, set in the environment of that run) so
these graphs stay small; in the normal build the same cases run at the same sizes, all narrow,
and must give the same results.
"""

import itertools
import os

import pytest

import morvane
from morvane import Basis, Boundary, Graph, Unitcell

np = pytest.importorskip("numpy")  # every case compares the array exports too

LIMIT = int(os.environ.get("MORVANE_TEST_NARROW_LIMIT", "64"))


def snapshot(g):
    """Everything a graph shows, through every query and export."""
    n, m = g.num_sites, g.num_bonds
    edges = g.edges()
    assert edges.dtype == np.uint64 and edges.shape == ((m, 2) if m else (0, 0))
    assert edges.tolist() == (g.edges_list() if m else [])
    assert [[g.source(b), g.target(b)] for b in range(m)] == g.edges_list()
    assert [g.edge_sites(b) for b in range(m)] == [tuple(e) for e in g.edges_list()]
    return {
        "dimension": g.dimension,
        "coordinates": g.coordinates_list(),
        "site_types": g.site_types_list(),
        "edges": g.edges_list(),
        "bond_types": g.bond_types_list(),
        "adjacency": [[(g.neighbor(s, k), g.neighbor_bond(s, k)) for k in range(g.num_neighbors(s))]
                      for s in range(n)],
        "xml": g.to_xml("g"),
    }


def expected(dimension, coordinates, site_types, bonds):
    """The same record from plain lists: bonds as (source, target, type) in order of addition."""
    adjacency = [[] for _ in coordinates]
    for b, (u, w, _) in enumerate(bonds):
        adjacency[u].append((w, b))
        adjacency[w].append((u, b))
    one_by_one = Graph(dimension)
    for c, t in zip(coordinates, site_types):
        one_by_one.add_site(c, t)
    for u, w, t in bonds:
        one_by_one.add_bond(u, w, t)
    return {
        "dimension": dimension,
        "coordinates": [list(c) for c in coordinates],
        "site_types": list(site_types),
        "edges": [[u, w] for u, w, _ in bonds],
        "bond_types": [t for _, _, t in bonds],
        "adjacency": adjacency,
        "xml": one_by_one.to_xml("g"),
    }


def ring(n):
    """A ring of n sites with a chord from every third site; types count up."""
    coordinates = [[float(s), -float(s)] for s in range(n)]
    site_types = [s % 5 - 2 for s in range(n)]
    bonds = [(s, (s + 1) % n, s % 3) for s in range(n) if n > 1 and s != (s + 1) % n]
    bonds += [(s, (s + n // 2) % n, -7) for s in range(0, n, 3) if s != (s + n // 2) % n]
    return coordinates, site_types, bonds


@pytest.mark.parametrize("sites", [LIMIT - 1, LIMIT, LIMIT + 1, 2 * LIMIT + 3])
def test_growing_site_by_site_across_the_limit(sites):
    coordinates, site_types, bonds = ring(sites)
    g = Graph(2)
    for c, t in zip(coordinates, site_types):
        g.add_site(c, t)
    for u, w, t in bonds:
        g.add_bond(u, w, t)
    assert snapshot(g) == expected(2, coordinates, site_types, bonds)


def test_bulk_graph_at_the_limit_widens_on_one_more_site():
    # A document read in bulk with limit - 1 sites (narrow), then one more site and bonds to it.
    coordinates, site_types, bonds = ring(LIMIT - 1)
    text = expected(2, coordinates, site_types, bonds)["xml"]
    g = Graph.from_xml(text, "g")
    before = snapshot(g)
    assert before == expected(2, coordinates, site_types, bonds)
    assert g.add_site([0.5, 0.25], 9) == LIMIT - 1
    assert g.add_bond(LIMIT - 1, 0, 4) == len(bonds)
    assert g.add_bond(3, LIMIT - 1) == len(bonds) + 1
    coordinates.append([0.5, 0.25])
    site_types.append(9)
    bonds += [(LIMIT - 1, 0, 4), (3, LIMIT - 1, 0)]
    assert snapshot(g) == expected(2, coordinates, site_types, bonds)


def test_bonds_added_past_the_limit():
    # Few sites, many parallel bonds: the bond count crosses the limit through add_bond alone,
    # on a graph built in bulk and on one grown from empty.
    for g in (Graph.fully_connected(4), Graph(0)):
        coordinates = [[] for _ in range(4)]
        bonds = [(j, k, 0) for j, k in itertools.combinations(range(4), 2)] if g.num_sites else []
        while g.num_sites < 4:
            g.add_site([])
        for b in range(LIMIT + 5):
            u, w = b % 4, (b * 7 + 1) % 4
            if u != w:
                g.add_bond(u, w, b)
                bonds.append((u, w, b))
        assert g.num_bonds == len(bonds) > LIMIT
        assert snapshot(g) == expected(0, coordinates, [0] * 4, bonds)


def chain_cell():
    u = Unitcell(1)
    u.add_site([0.0], 3)
    u.add_site([0.5], 4)
    u.add_bond(0, 1, [0], 1)
    u.add_bond(1, 0, [1], 2)
    return u


@pytest.mark.parametrize("cells", [(LIMIT - 1) // 2, LIMIT // 2, LIMIT // 2 + 1, LIMIT // 4, LIMIT // 4 + 1])
@pytest.mark.parametrize("boundary", [Boundary.Open, Boundary.Periodic])
def test_lattice_built_in_bulk_across_the_limit(cells, boundary):
    # Sites 2·cells and adjacency items about 4·cells: the cases straddle the limit on both counts.
    g = Graph.from_basis_unitcell_extent(Basis([[1.0]]), chain_cell(), [cells], [boundary])
    n = 2 * cells
    coordinates = [[c + f] for c in range(cells) for f in (0.0, 0.5)]
    bonds = []
    for c in range(cells):
        bonds.append((2 * c, 2 * c + 1, 1))
        if c + 1 < cells or boundary == Boundary.Periodic:
            w = 2 * ((c + 1) % cells)
            if w != 2 * c + 1:
                bonds.append((2 * c + 1, w, 2))
    assert snapshot(g) == expected(1, coordinates, [3, 4] * cells, bonds)
    assert g.num_sites == n
    # Grown afterwards by one site and one bond, it stays the same as the one-by-one graph.
    g.add_site([-1.0], 0)
    g.add_bond(n, 0, 5)
    assert snapshot(g) == expected(1, coordinates + [[-1.0]], [3, 4] * cells + [0], bonds + [(n, 0, 5)])


@pytest.mark.parametrize("length", [3, 4, 5, 6, 9])
def test_square_lattice_and_complete_graph_across_the_limit(length):
    g = Graph.simple(2, length)
    n = length * length
    bonds = []
    for c in range(n):
        x, y = c % length, c // length
        for w in ((x + 1) % length + y * length, x + ((y + 1) % length) * length):
            if w != c:
                bonds.append((c, w, 0))
    coordinates = [[float(c % length), float(c // length)] for c in range(n)]
    assert snapshot(g) == expected(2, coordinates, [0] * n, bonds)
    assert snapshot(Graph.from_xml(g.to_xml("g"), "g")) == snapshot(g)

    k = length + 4
    complete = Graph.fully_connected(k)
    pairs = [(j, i, 0) for j, i in itertools.combinations(range(k), 2)]
    assert snapshot(complete) == expected(0, [[] for _ in range(k)], [0] * k, pairs)
    assert snapshot(Graph.from_xml(complete.to_xml("g"), "g")) == snapshot(complete)


def test_document_vertex_numbers_beyond_the_limit_are_refused_as_before():
    # An EDGE naming a vertex far past both the limit and the site count, and one just past the
    # count: the same internal failure either way, whatever width the reader collected them in.
    for vertex in (4, LIMIT + 10, 2**40, 2**64 - 1):
        text = ('<LATTICES><GRAPH name="g" vertices="3"><EDGE source="1" target="2"/>'
                f'<EDGE source="{vertex}" target="1"/></GRAPH></LATTICES>')
        with pytest.raises(RuntimeError) as refused:
            morvane.read_graph_from_string(text, "g")
        assert str(refused.value) == "morvane-core panicked"
    sites = LIMIT + 2
    edges = "".join(f'<EDGE source="{s}" target="{s + 1}" type="{s}"/>' for s in range(1, sites))
    g = morvane.read_graph_from_string(f'<LATTICES><GRAPH name="g" vertices="{sites}">{edges}</GRAPH></LATTICES>', "g")
    assert snapshot(g) == expected(0, [[] for _ in range(sites)], [0] * sites,
                                   [(s - 1, s, s) for s in range(1, sites)])
