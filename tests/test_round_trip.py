"""Written documents read back as the values that were written, floats bit for bit."""

import math
import random
import struct

import pytest

import morvane

INT32 = (-(2**31), 2**31 - 1)
INT64 = (-(2**63), 2**63 - 1)

FLOATS = [
    0.0, -0.0, 1.0, -1.5, 0.1, 1e21, 1e-7, 1e23, 2.0**53 + 2,
    5e-324, -5e-324,  # smallest subnormal
    2.225073858507201e-308,  # largest subnormal
    2.2250738585072014e-308,  # smallest normal
    1.7976931348623157e308, -1.7976931348623157e308,
    math.inf, -math.inf, math.nan, -math.nan,
]

FRACTIONS = [0.0, -0.0, 5e-324, 2.2250738585072014e-308, 1e-7, 0.1, 0.5, 0.9999999999999999]

SEEDS = range(6)


def key(value):
    """Bit pattern of a float; every NaN counts as the same value."""
    return "NaN" if math.isnan(value) else struct.pack("<d", value)


def keys(values):
    return [key(v) for v in values]


def any_float(rng):
    roll = rng.random()
    if roll < 0.3:
        return rng.choice(FLOATS)
    if roll < 0.7:
        return struct.unpack("<d", rng.getrandbits(64).to_bytes(8, "little"))[0]
    return rng.uniform(-100.0, 100.0)


def fraction(rng):
    roll = rng.random()
    if roll < 0.3:
        return rng.choice(FRACTIONS)
    if roll < 0.6:
        # any bit pattern with a biased exponent below that of 1.0: the whole of [0, 1)
        bits = rng.getrandbits(62) % (1023 << 52)
        return struct.unpack("<d", bits.to_bytes(8, "little"))[0]
    return rng.random()


def int_type(rng):
    return rng.choice(INT32) if rng.random() < 0.4 else rng.randint(*INT32)


def offset(rng):
    return rng.choice(INT64 + (0, 1, -1)) if rng.random() < 0.5 else rng.randint(*INT64)


def random_basis(rng):
    d = rng.randint(1, 4)
    return morvane.Basis([[any_float(rng) for _ in range(d)] for _ in range(d)])


def random_unitcell(rng):
    d = rng.randint(0, 3)
    cell = morvane.Unitcell(d)
    for _ in range(rng.randint(1, 12)):
        cell.add_site([fraction(rng) for _ in range(d)], int_type(rng))
    for _ in range(rng.randint(0, 20)):
        cell.add_bond(rng.randrange(cell.num_sites), rng.randrange(cell.num_sites),
                      [offset(rng) for _ in range(d)], int_type(rng))
    return cell


def random_graph(rng):
    d = rng.randint(0, 3)
    graph = morvane.Graph(d)
    for _ in range(rng.randint(2, 40)):
        graph.add_site([any_float(rng) for _ in range(d)], int_type(rng))
    for _ in range(rng.randint(0, 60)):
        source, target = rng.sample(range(graph.num_sites), 2)
        graph.add_bond(source, target, int_type(rng))
    return graph


def assert_same_basis(read, written):
    assert read.dimension == written.dimension
    assert [keys(row) for row in read.matrix_list()] == [keys(row) for row in written.matrix_list()]


def assert_same_unitcell(read, written):
    assert (read.dimension, read.num_sites, read.num_bonds) == (
        written.dimension, written.num_sites, written.num_bonds)
    for s in range(written.num_sites):
        assert read.site_type(s) == written.site_type(s)
        assert keys(read.coordinate(s)) == keys(written.coordinate(s))
    for b in range(written.num_bonds):
        assert (read.bond_source(b), read.bond_target(b), read.bond_type(b), list(read.bond_offset(b))) == (
            written.bond_source(b), written.bond_target(b), written.bond_type(b), list(written.bond_offset(b)))


def assert_same_graph(read, written):
    assert (read.dimension, read.num_sites, read.num_bonds) == (
        written.dimension, written.num_sites, written.num_bonds)
    assert [keys(c) for c in read.coordinates_list()] == [keys(c) for c in written.coordinates_list()]
    assert read.site_types_list() == written.site_types_list()
    assert read.edges_list() == written.edges_list()
    assert read.bond_types_list() == written.bond_types_list()


KINDS = {
    "basis": (random_basis, morvane.write_basis_to_string, morvane.read_basis_from_string,
              morvane.Basis, assert_same_basis),
    "unitcell": (random_unitcell, morvane.write_unitcell_to_string, morvane.read_unitcell_from_string,
                 morvane.Unitcell, assert_same_unitcell),
    "graph": (random_graph, morvane.write_graph_to_string, morvane.read_graph_from_string,
              morvane.Graph, assert_same_graph),
}


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("seed", SEEDS)
def test_random_values_round_trip(kind, seed):
    make, write, read, cls, assert_same = KINDS[kind]
    rng = random.Random(f"{kind}-{seed}")
    for _ in range(5):
        value = make(rng)
        name = rng.choice(["lattice", "a&b", 'q"<>\'', "", "Gitter ü 格子", "x" * 300])
        assert_same(read(write(name, value), name), value)
        assert_same(cls.from_xml(value.to_xml(name), name), value)


def test_extreme_floats_in_graph_round_trip():
    graph = morvane.Graph(2)
    for a in FLOATS:
        graph.add_site([a, -a], -(2**31))
    graph.add_bond(0, len(FLOATS) - 1, 2**31 - 1)
    assert_same_graph(morvane.read_graph_from_string(graph.to_xml("g"), "g"), graph)


def test_extreme_floats_in_basis_round_trip():
    n = len(FLOATS)
    basis = morvane.Basis([[FLOATS[(i + j) % n] for j in range(n)] for i in range(n)])
    assert_same_basis(morvane.read_basis_from_string(basis.to_xml("b"), "b"), basis)


def test_extreme_unitcell_round_trip():
    cell = morvane.Unitcell(2)
    for a in FRACTIONS:
        cell.add_site([a, FRACTIONS[-1]], 2**31 - 1)
    cell.add_bond(0, len(FRACTIONS) - 1, list(INT64), -(2**31))
    cell.add_bond(1, 1, [INT64[1], INT64[0]])
    assert_same_unitcell(morvane.read_unitcell_from_string(cell.to_xml("c"), "c"), cell)


def test_graph_of_dimension_zero_reads_back_without_coordinates():
    graph = morvane.Graph(0)
    graph.add_site([])
    graph.add_site([], 3)
    graph.add_bond(0, 1)
    read = morvane.read_graph_from_string(graph.to_xml("points"), "points")
    assert read.dimension == 0
    assert read.site_types_list() == [0, 3]
    assert_same_graph(read, graph)


@pytest.mark.parametrize("dimension", [0, 1, 3])
def test_empty_graph_reads_back_empty(dimension):
    graph = morvane.Graph(dimension)
    read = morvane.read_graph_from_string(graph.to_xml("none"), "none")
    assert (read.dimension, read.num_sites, read.num_bonds) == (dimension, 0, 0)


def test_empty_unitcell_reads_back_empty():
    cell = morvane.Unitcell(2)
    assert_same_unitcell(morvane.read_unitcell_from_string(cell.to_xml("none"), "none"), cell)


def test_basis_of_dimension_zero_does_not_read_back():
    text = morvane.write_basis_to_string("empty", morvane.Basis([]))
    with pytest.raises(ValueError) as error:
        morvane.read_basis_from_string(text, "empty")
    assert str(error.value) == "dimension mismatch: basis dimension mismatch"


WRITTEN_DOCUMENTS = {
    "basis": (lambda name: morvane.write_basis_to_string(name, morvane.Basis([[2.0]])),
              morvane.read_basis_from_string),
    "unitcell": (lambda name: morvane.write_unitcell_to_string(name, morvane.Unitcell.simple(1)),
                 morvane.read_unitcell_from_string),
    "graph": (lambda name: morvane.write_graph_to_string(name, morvane.Graph.simple(1, 3)),
              morvane.read_graph_from_string),
}


@pytest.mark.parametrize("kind", WRITTEN_DOCUMENTS)
@pytest.mark.parametrize("blank", ["\t", "\n", "\r"])
def test_name_with_tab_or_line_break_is_found_only_with_a_space(kind, blank):
    write, read = WRITTEN_DOCUMENTS[kind]
    name = f"two{blank}words"
    text = write(name)
    with pytest.raises(ValueError) as error:
        read(text, name)
    assert str(error.value) == f"lattice entry not found: {name}"
    assert read(text, "two words").to_xml("two words") == write("two words")


@pytest.mark.parametrize("kind", WRITTEN_DOCUMENTS)
@pytest.mark.parametrize("character", ["\x00", "\x01", "\x08", "\x0b", "\x0c", "\x1f", "\ufffe", "\uffff"])
def test_name_with_character_outside_xml_makes_the_document_unreadable(kind, character):
    write, read = WRITTEN_DOCUMENTS[kind]
    name = f"bad{character}name"
    with pytest.raises(ValueError) as error:
        read(write(name), name)
    assert str(error.value).startswith("XML parse error: ")
