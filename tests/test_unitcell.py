"""Unitcell: growth with every check in its order, the accessors, simple cells and max_neighbors."""

import math

import pytest

from morvane import Unitcell


def contents(u):
    return (repr(u), [(u.coordinate(s), u.site_type(s)) for s in range(u.num_sites)],
            [(u.bond_source(b), u.bond_target(b), u.bond_offset(b), u.bond_type(b)) for b in range(u.num_bonds)])


@pytest.fixture
def cell():
    u = Unitcell(2)
    assert u.add_site([0.5, 0.5]) == 0
    assert u.add_site([0.0, 0.0], site_type=3) == 1
    return u


@pytest.mark.parametrize("dim", [0, 2, 3, 10**12, 2**64 - 1])
def test_new_cell_is_empty(dim):
    u = Unitcell(dim)
    assert (u.dimension, u.num_sites, u.num_bonds, u.max_neighbors()) == (dim, 0, 0, 0)
    assert repr(u) == str(u) == f"Unitcell(dimension={dim}, num_sites=0, num_bonds=0)"


def test_sites(cell):
    assert cell.site_type(0) == 0 and cell.site_type(1) == 3
    assert cell.coordinate(0) == [0.5, 0.5]
    assert cell.coordinate(1) == [0.0, 0.0]
    assert repr(cell) == "Unitcell(dimension=2, num_sites=2, num_bonds=0)"


@pytest.mark.parametrize("coordinate", [
    [0.5, 0.999], [-0.0, 0.0], [math.nextafter(1.0, 0.0), 5e-324], (0, 0), [False, 0],
])
def test_accepted_coordinates(cell, coordinate):
    assert cell.add_site(coordinate, -(2**31)) == 2
    assert cell.coordinate(2) == [float(x) for x in coordinate]
    assert cell.site_type(2) == -(2**31)


@pytest.mark.parametrize("coordinate, expected", [
    ([1.0, 0.0], "site coordinate values must be in [0, 1)"),
    ([0.25, -0.5], "site coordinate values must be in [0, 1)"),
    ([0.25, math.nan], "site coordinate values must be in [0, 1)"),
    ([math.nan, 2.0], "site coordinate values must be in [0, 1)"),
    ([0.0, math.inf], "site coordinate values must be in [0, 1)"),
    ([-5e-324, 0.0], "site coordinate values must be in [0, 1)"),
    ([2.0], "site coordinate dimension mismatch: expected 2, got 1"),
    ([0.5, 0.5, 0.5], "site coordinate dimension mismatch: expected 2, got 3"),
    ([], "site coordinate dimension mismatch: expected 2, got 0"),
])
def test_refused_coordinates(cell, coordinate, expected):
    before = contents(cell)
    with pytest.raises(ValueError) as info:
        cell.add_site(coordinate)
    assert str(info.value) == expected
    assert contents(cell) == before


@pytest.mark.parametrize("args, error, expected", [
    ((5, 5, [0]), IndexError, "source index out of range"),
    ((2, 0, [0, 0]), IndexError, "source index out of range"),
    ((0, 5, [0]), IndexError, "target index out of range"),
    ((1, 2, [0, 0, 0]), IndexError, "target index out of range"),
    ((0, 1, [1]), ValueError, "target offset dimension mismatch: expected 2, got 1"),
    ((0, 1, []), ValueError, "target offset dimension mismatch: expected 2, got 0"),
    ((1, 1, [0, 0, 0]), ValueError, "target offset dimension mismatch: expected 2, got 3"),
])
def test_add_bond_checks_in_order(cell, args, error, expected):
    before = contents(cell)
    with pytest.raises(error) as info:
        cell.add_bond(*args)
    assert type(info.value) is error
    assert str(info.value) == expected
    assert contents(cell) == before


def test_add_bond_converts_every_argument_first(cell):
    with pytest.raises(TypeError, match="^argument 'target_offset': "):
        cell.add_bond(5, 5, "xy")
    with pytest.raises(OverflowError):
        cell.add_bond(5, 5, [0, 0], 2**31)
    assert cell.num_bonds == 0


def test_bonds(cell):
    assert cell.add_bond(0, 0, [0, 0]) == 0          # a bond from a site to itself is allowed
    assert cell.add_bond(0, 1, [1, -1], 7) == 1
    assert cell.add_bond(0, 1, (1, -1), bond_type=7) == 2  # and so is a repeated one
    assert cell.add_bond(1, 0, [2**63 - 1, -(2**63)], -(2**31)) == 3
    assert [cell.bond_source(b) for b in range(4)] == [0, 0, 0, 1]
    assert [cell.bond_target(b) for b in range(4)] == [0, 1, 1, 0]
    assert [cell.bond_type(b) for b in range(4)] == [0, 7, 7, -(2**31)]
    assert cell.bond_offset(1) == [1, -1]
    assert cell.bond_offset(3) == [2**63 - 1, -(2**63)]
    assert repr(cell) == "Unitcell(dimension=2, num_sites=2, num_bonds=4)"


@pytest.mark.parametrize("call, expected", [
    (lambda u: u.site_type(2), "site index out of range"),
    (lambda u: u.coordinate(2**64 - 1), "site index out of range"),
    (lambda u: u.bond_source(0), "bond index out of range"),
    (lambda u: u.bond_target(1), "bond index out of range"),
    (lambda u: u.bond_type(0), "bond index out of range"),
    (lambda u: u.bond_offset(0), "bond index out of range"),
])
def test_index_errors(cell, call, expected):
    with pytest.raises(IndexError) as info:
        call(cell)
    assert str(info.value) == expected


def test_accessor_results_are_new(cell):
    cell.add_bond(0, 1, [1, 0])
    c, o = cell.coordinate(0), cell.bond_offset(0)
    c[0], o[0] = 0.75, 9
    assert cell.coordinate(0) == [0.5, 0.5] and cell.bond_offset(0) == [1, 0]
    assert cell.coordinate(0) is not cell.coordinate(0)


@pytest.mark.parametrize("d", [0, 1, 2, 3])
def test_simple(d):
    u = Unitcell.simple(d)
    assert (u.dimension, u.num_sites, u.num_bonds) == (d, 1, d)
    assert u.coordinate(0) == [0.0] * d
    assert u.site_type(0) == 0
    for i in range(d):
        assert u.bond_offset(i) == [1 if j == i else 0 for j in range(d)]
        assert (u.bond_source(i), u.bond_target(i), u.bond_type(i)) == (0, 0, 0)
    assert u.max_neighbors() == 2 * d
    assert repr(u) == f"Unitcell(dimension={d}, num_sites=1, num_bonds={d})"


def test_simple_refuses_bad_dimensions():
    with pytest.raises(OverflowError):
        Unitcell.simple(-1)
    with pytest.raises(TypeError, match="^argument 'dim': "):
        Unitcell.simple(None)


@pytest.mark.parametrize("sites, bonds, expected", [
    (1, [(0, 0, [1])], 2),
    (2, [(0, 1, [0]), (0, 1, [1])], 2),
    (3, [(0, 1, [0]), (0, 2, [0]), (0, 0, [1])], 4),
    (3, [(1, 2, [0]), (2, 1, [5]), (2, 2, [0])], 4),
    (3, [], 0),
])
def test_max_neighbors(sites, bonds, expected):
    u = Unitcell(1)
    for s in range(sites):
        u.add_site([s / sites])
    for b in bonds:
        u.add_bond(*b)
    assert u.max_neighbors() == expected


def test_dimension_zero_cell():
    u = Unitcell(0)
    assert u.add_site([]) == 0
    assert u.add_site(()) == 1
    assert u.add_bond(0, 1, []) == 0
    assert u.add_bond(1, 1, ()) == 1
    assert u.coordinate(1) == [] and u.bond_offset(0) == []
    assert u.max_neighbors() == 3
