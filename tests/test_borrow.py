"""Overlapping use of one object from inside a call: the borrow conflicts and what they leave."""

import copy
import pickle

import pytest

import morvane
from morvane import Basis, Boundary, Graph, Unitcell


class Calls:
    """A sequence whose iteration runs `action` before it hands out its items."""

    def __init__(self, action, items):
        self.action, self.items = action, items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, k):
        if k == 0:
            self.action()
        return self.items[k]


class IndexCalls:
    """An integer whose __index__ runs `action` first."""

    def __init__(self, action, value=0):
        self.action, self.value = action, value

    def __index__(self):
        self.action()
        return self.value


def snapshot_graph(g):
    return repr(g), g.coordinates_list(), g.site_types_list(), g.edges_list(), g.bond_types_list()


def snapshot_cell(u):
    return (repr(u), [u.coordinate(s) for s in range(u.num_sites)],
            [(u.bond_source(b), u.bond_target(b), u.bond_offset(b), u.bond_type(b)) for b in range(u.num_bonds)])



# Graph: reads from inside add_site / add_bond meet the writer; writes from inside a read meet
# the reader; writes from inside a write meet the writer.
@pytest.mark.parametrize("call, expected", [
    (lambda g: g.add_site(Calls(lambda: g.num_sites, [0.5, 0.5])), "Already mutably borrowed"),
    (lambda g: g.add_site(Calls(lambda: g.coordinates_list(), [0.5, 0.5])), "Already mutably borrowed"),
    (lambda g: g.add_site(Calls(lambda: repr(g), [0.5, 0.5])), "Already mutably borrowed"),
    # pickling and copying read the graph too
    (lambda g: g.add_site(Calls(lambda: pickle.dumps(g), [0.5, 0.5])), "Already mutably borrowed"),
    (lambda g: g.add_site(Calls(lambda: copy.copy(g), [0.5, 0.5])), "Already mutably borrowed"),
    (lambda g: g.add_site(Calls(lambda: copy.deepcopy(g), [0.5, 0.5])), "Already mutably borrowed"),
    (lambda g: g.add_site([0.5, 0.5], IndexCalls(lambda: g.site_type(0))), "Already mutably borrowed"),
    (lambda g: g.add_bond(IndexCalls(lambda: g.num_bonds), 1), "Already mutably borrowed"),
    (lambda g: g.add_bond(0, 1, IndexCalls(lambda: g.neighbor(0, 0))), "Already mutably borrowed"),
    (lambda g: g.add_site([0.5, 0.5], IndexCalls(lambda: g.add_site([0.0, 0.0]))), "Already borrowed"),
    (lambda g: g.add_bond(0, IndexCalls(lambda: g.add_bond(0, 1), 1)), "Already borrowed"),
    (lambda g: g.coordinate(IndexCalls(lambda: g.add_site([0.0, 0.0]))), "Already borrowed"),
    (lambda g: g.neighbor(0, IndexCalls(lambda: g.add_bond(1, 0))), "Already borrowed"),
    (lambda g: g.edge_sites(IndexCalls(lambda: g.add_site([0.0, 0.0]))), "Already borrowed"),
])
def test_graph_conflicts(graph, call, expected):
    before = snapshot_graph(graph)
    with pytest.raises(RuntimeError) as info:
        call(graph)
    assert type(info.value) is RuntimeError
    assert str(info.value) == expected
    assert snapshot_graph(graph) == before
    # every taking was released: the graph reads and grows again
    assert graph.add_site([0.25, 0.25]) == 2
    assert graph.add_bond(2, 0) == 1


def test_binding_then_receiver_then_conversion(graph):
    seen = []

    def inner(call):
        def run():
            try:
                call()
            except (TypeError, RuntimeError) as e:
                seen.append((type(e), str(e)))
        return run

    graph.add_site(Calls(inner(lambda: graph.site_type()), [0.5, 0.5]))
    graph.add_site(Calls(inner(lambda: graph.site_type("not an index")), [0.5, 0.5]))
    assert seen == [(TypeError, "Graph.site_type() missing 1 required positional argument: 'site'"),
                    (RuntimeError, "Already mutably borrowed")]


@pytest.mark.parametrize("call", [
    lambda g, u: g.add_site(Calls(lambda: morvane.write_graph_to_string("g", g), [0.5, 0.5])),
    lambda g, u: g.add_site(Calls(lambda: morvane.write_graph_to_string("g", graph=g), [0.5, 0.5])),
    lambda g, u: u.add_site(Calls(lambda: Graph.from_basis_unitcell_length(Basis.simple(2), u, 1, Boundary.Open),
                                  [0.5, 0.5])),
    lambda g, u: u.add_bond(0, 0, Calls(lambda: morvane.write_unitcell_to_string("u", u), [1, 0])),
])
def test_object_arguments_are_taken_for_reading(graph, cell, call):
    before = snapshot_graph(graph), snapshot_cell(cell)
    with pytest.raises(RuntimeError) as info:
        call(graph, cell)
    assert str(info.value) == "Already mutably borrowed"  # not wrapped with the parameter name
    assert (snapshot_graph(graph), snapshot_cell(cell)) == before


def test_other_objects_are_free(graph):
    grow = Calls(lambda: graph.add_bond(0, 1), [2])
    Graph.from_basis_unitcell_extent(Basis.simple(1), Unitcell.simple(1), grow, [Boundary.Open])
    other = Graph(2)
    other.add_site(Calls(lambda: graph.add_site([3.0, 3.0]), [0.0, 0.0]))
    assert (graph.num_bonds, graph.num_sites, other.num_sites) == (2, 3, 1)


def test_nested_reads_are_allowed(graph):
    assert graph.coordinate(IndexCalls(lambda: graph.coordinate(0), 1)) == [1.0, 0.0]
    assert graph.neighbor(IndexCalls(lambda: graph.num_neighbors(1), 1), IndexCalls(lambda: repr(graph))) == 0


def test_inner_conflict_does_not_poison_the_outer_call(graph):
    seen = []

    def grab():
        try:
            graph.num_sites
        except RuntimeError as e:
            seen.append(str(e))

    assert graph.add_site(Calls(grab, [0.5, 0.5])) == 2
    assert seen == ["Already mutably borrowed"]
    assert graph.coordinate(2) == [0.5, 0.5]


@pytest.mark.parametrize("call, expected", [
    (lambda u: u.add_site(Calls(lambda: u.num_sites, [0.5, 0.5])), "Already mutably borrowed"),
    (lambda u: u.add_site([0.5, 0.5], IndexCalls(lambda: u.max_neighbors())), "Already mutably borrowed"),
    (lambda u: u.add_bond(0, 0, Calls(lambda: u.bond_offset(0), [1, 0])), "Already mutably borrowed"),
    (lambda u: u.add_bond(IndexCalls(lambda: repr(u)), 0, [1, 0]), "Already mutably borrowed"),
    (lambda u: u.add_bond(0, 0, [1, 0], IndexCalls(lambda: u.add_site([0.0, 0.0]))), "Already borrowed"),
    (lambda u: u.site_type(IndexCalls(lambda: u.add_site([0.0, 0.0]))), "Already borrowed"),
    (lambda u: u.bond_offset(IndexCalls(lambda: u.add_bond(0, 0, [0, 1]))), "Already borrowed"),
    # the lattice constructor holds its unit cell for reading while it converts the extent
    (lambda u: Graph.from_basis_unitcell_extent(
        Basis.simple(2), u, Calls(lambda: u.add_site([0.5, 0.5]), [2, 2]), [Boundary.Open] * 2),
     "Already borrowed"),
    (lambda u: Graph.from_basis_unitcell_length(
        Basis.simple(2), u, IndexCalls(lambda: u.add_bond(0, 0, [1, 1]), 2), Boundary.Open),
     "Already borrowed"),
])
def test_unitcell_conflicts(cell, call, expected):
    cell.add_bond(0, 0, [1, 0])
    before = snapshot_cell(cell)
    with pytest.raises(RuntimeError) as info:
        call(cell)
    assert type(info.value) is RuntimeError
    assert str(info.value) == expected
    assert snapshot_cell(cell) == before
    assert cell.add_site([0.5, 0.5]) == 1
    assert cell.add_bond(0, 1, [0, 0]) == 1


def test_lattice_constructor_may_read_its_own_arguments(cell):
    basis = Basis.simple(2)
    extent = Calls(lambda: (cell.num_sites, basis.volume(), repr(cell)), [2, 3])
    g = Graph.from_basis_unitcell_length(basis, cell, IndexCalls(lambda: cell.coordinate(0), 2), Boundary.Open)
    assert g.num_sites == 4
    g = Graph.from_basis_unitcell_extent(basis, cell, extent, [Boundary.Open] * 2)
    assert g.num_sites == 6


def test_boundary_members_are_never_in_conflict():
    u = Unitcell.simple(1)
    boundary = Calls(lambda: (int(Boundary.Open), repr(Boundary.Open), Boundary.Open == 0), [Boundary.Periodic])
    g = Graph.from_basis_unitcell_extent(Basis.simple(1), u, [3], boundary)
    assert g.num_bonds == 3
