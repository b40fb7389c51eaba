"""The exact document text the writers produce."""

import math
import random
import struct
from decimal import Decimal

import pytest

import morvane


def graph_1d(values):
    graph = morvane.Graph(1)
    for value in values:
        graph.add_site([value])
    return graph


def coordinate_texts(document):
    """The COORDINATE texts of a written graph, one per site."""
    return [line.split("<COORDINATE>")[1].split("</COORDINATE>")[0]
            for line in document.splitlines() if "<COORDINATE>" in line]


def shortest_positional(value):
    """Python's own shortest round-trip digits, laid out without exponent."""
    if math.isnan(value):
        return "NaN"
    if math.isinf(value):
        return "-inf" if value < 0 else "inf"
    text = format(Decimal(repr(value)), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def test_basis_columns_are_vectors():
    basis = morvane.Basis([[1.0, 3.0], [2.0, 4.0]])
    assert morvane.write_basis_to_string("square", basis) == (
        "<LATTICES>\n"
        '  <LATTICE name="square" dimension="2">\n'
        "    <BASIS>\n"
        "      <VECTOR>1 2</VECTOR>\n"
        "      <VECTOR>3 4</VECTOR>\n"
        "    </BASIS>\n"
        "  </LATTICE>\n"
        "</LATTICES>\n"
    )


def test_basis_of_dimension_zero():
    assert morvane.write_basis_to_string("", morvane.Basis([])) == (
        "<LATTICES>\n"
        '  <LATTICE name="" dimension="0">\n'
        "    <BASIS>\n"
        "    </BASIS>\n"
        "  </LATTICE>\n"
        "</LATTICES>\n"
    )


def test_unitcell_sites_then_bonds_one_line_each():
    cell = morvane.Unitcell(2)
    cell.add_site([0.5, 0.0])
    cell.add_site([0.25, 0.75], site_type=-3)
    cell.add_bond(0, 1, [1, -1], bond_type=5)
    cell.add_bond(1, 1, [-(2**63), 2**63 - 1])
    assert morvane.write_unitcell_to_string("cell", cell) == (
        "<LATTICES>\n"
        '  <UNITCELL name="cell" dimension="2" vertices="2">\n'
        '    <VERTEX type="0"><COORDINATE>0.5 0</COORDINATE></VERTEX>\n'
        '    <VERTEX type="-3"><COORDINATE>0.25 0.75</COORDINATE></VERTEX>\n'
        '    <EDGE type="5"><SOURCE vertex="1"/><TARGET vertex="2" offset="1 -1"/></EDGE>\n'
        '    <EDGE type="0"><SOURCE vertex="2"/><TARGET vertex="2"'
        ' offset="-9223372036854775808 9223372036854775807"/></EDGE>\n'
        "  </UNITCELL>\n"
        "</LATTICES>\n"
    )


def test_unitcell_of_dimension_zero_keeps_empty_coordinate_and_offset():
    cell = morvane.Unitcell(0)
    cell.add_site([], site_type=1)
    cell.add_bond(0, 0, [], bond_type=2)
    assert morvane.write_unitcell_to_string("dot", cell) == (
        "<LATTICES>\n"
        '  <UNITCELL name="dot" dimension="0" vertices="1">\n'
        '    <VERTEX type="1"><COORDINATE></COORDINATE></VERTEX>\n'
        '    <EDGE type="2"><SOURCE vertex="1"/><TARGET vertex="1" offset=""/></EDGE>\n'
        "  </UNITCELL>\n"
        "</LATTICES>\n"
    )


def test_graph_of_dimension_zero_has_no_dimension_and_no_coordinates():
    graph = morvane.Graph(0)
    graph.add_site([])
    graph.add_site([], 3)
    graph.add_bond(1, 0, 7)
    assert morvane.write_graph_to_string("points", graph) == (
        "<LATTICES>\n"
        '  <GRAPH name="points" vertices="2">\n'
        '    <VERTEX type="0"/>\n'
        '    <VERTEX type="3"/>\n'
        '    <EDGE type="7" source="2" target="1"/>\n'
        "  </GRAPH>\n"
        "</LATTICES>\n"
    )


def test_graph_with_coordinates_and_extreme_types():
    graph = morvane.Graph(2)
    graph.add_site([1e21, 1e-7], -(2**31))
    graph.add_site([-0.0, 1.5], 2**31 - 1)
    graph.add_bond(0, 1, -(2**31))
    assert morvane.write_graph_to_string("g", graph) == (
        "<LATTICES>\n"
        '  <GRAPH name="g" dimension="2" vertices="2">\n'
        '    <VERTEX type="-2147483648"><COORDINATE>1000000000000000000000 0.0000001'
        "</COORDINATE></VERTEX>\n"
        '    <VERTEX type="2147483647"><COORDINATE>-0 1.5</COORDINATE></VERTEX>\n'
        '    <EDGE type="-2147483648" source="1" target="2"/>\n'
        "  </GRAPH>\n"
        "</LATTICES>\n"
    )


def test_empty_graph():
    assert morvane.write_graph_to_string("none", morvane.Graph(3)) == (
        "<LATTICES>\n"
        '  <GRAPH name="none" dimension="3" vertices="0">\n'
        "  </GRAPH>\n"
        "</LATTICES>\n"
    )


@pytest.mark.parametrize(
    "name, written",
    [
        ("a&b", "a&amp;b"),
        ('say "<hi>"', "say &quot;&lt;hi&gt;&quot;"),
        ("&quot;", "&amp;quot;"),
        ("it's", "it's"),
        ("tab\there\nline\rreturn", "tab\there\nline\rreturn"),
        ("bell\x07", "bell\x07"),
        ("Gitter ü 格子", "Gitter ü 格子"),
        ("", ""),
        ("<" * 5000 + "x" * 20000, "&lt;" * 5000 + "x" * 20000),
    ],
    ids=["ampersand", "quote-lt-gt", "reference-text", "apostrophe", "tab-lf-cr", "control",
         "non-ascii", "empty", "long"],
)
def test_entry_name_escaping(name, written):
    documents = {
        "LATTICE": morvane.write_basis_to_string(name, morvane.Basis([[1.0]])),
        "UNITCELL": morvane.write_unitcell_to_string(name, morvane.Unitcell(1)),
        "GRAPH": morvane.write_graph_to_string(name, morvane.Graph(0)),
    }
    for tag, document in documents.items():
        assert document.startswith(f'<LATTICES>\n  <{tag} name="{written}" ')


FLOAT_TEXTS = [
    (1.0, "1"),
    (0.5, "0.5"),
    (0.1, "0.1"),
    (-0.25, "-0.25"),
    (0.0, "0"),
    (-0.0, "-0"),
    (123.456, "123.456"),
    (-2.5e-5, "-0.000025"),
    (1e-7, "0.0000001"),
    (1e21, "1000000000000000000000"),
    # Above 2^53: the fewest significant digits, not the exact binary value.
    (1e23, "1" + "0" * 23),
    (2.0**53 + 2, "9007199254740994"),
    (1.7976931348623157e308, "17976931348623157" + "0" * 292),
    (-1.7976931348623157e308, "-17976931348623157" + "0" * 292),
    (5e-324, "0." + "0" * 323 + "5"),
    (2.2250738585072014e-308, "0." + "0" * 307 + "22250738585072014"),
    (math.inf, "inf"),
    (-math.inf, "-inf"),
    (math.nan, "NaN"),
    (-math.nan, "NaN"),
]


@pytest.mark.parametrize("value, text", FLOAT_TEXTS, ids=[repr(value) for value, _ in FLOAT_TEXTS])
def test_float_text(value, text):
    document = morvane.write_graph_to_string("f", graph_1d([value]))
    assert coordinate_texts(document) == [text]


def test_float_text_is_shortest_positional_for_random_doubles():
    rng = random.Random(20240611)
    values = []
    for _ in range(4000):
        values.append(struct.unpack("<d", rng.getrandbits(64).to_bytes(8, "little"))[0])
        values.append(rng.uniform(-1e3, 1e3))
        values.append(float(rng.randrange(-(2**60), 2**60)))
        values.append(rng.randrange(-1000, 1000) / 8)
    document = morvane.write_graph_to_string("f", graph_1d(values))
    assert coordinate_texts(document) == [shortest_positional(v) for v in values]


def test_several_coordinates_are_separated_by_single_spaces():
    graph = morvane.Graph(3)
    graph.add_site([0.5, -1.0, 2.0])
    graph.add_site([0.0, 0.0, 1e-3])
    assert coordinate_texts(morvane.write_graph_to_string("s", graph)) == ["0.5 -1 2", "0 0 0.001"]


def test_large_graph_has_one_line_per_site_and_bond():
    graph = morvane.Graph.simple(2, 40)
    document = morvane.write_graph_to_string("square", graph)
    lines = document.splitlines(keepends=True)
    assert len(lines) == 1 + 1 + graph.num_sites + graph.num_bonds + 1 + 1
    assert all(line.endswith("\n") and "\r" not in line and "\t" not in line for line in lines)
    assert lines[2 + 41] == '    <VERTEX type="0"><COORDINATE>1 1</COORDINATE></VERTEX>\n'
    assert lines[2 + graph.num_sites] == '    <EDGE type="0" source="1" target="2"/>\n'


@pytest.mark.parametrize(
    "make, write",
    [
        (lambda: morvane.Basis([[0.5, 0.0], [0.25, 2.0]]), morvane.write_basis_to_string),
        (lambda: morvane.Unitcell.simple(3), morvane.write_unitcell_to_string),
        (lambda: morvane.Graph.simple(2, 3), morvane.write_graph_to_string),
    ],
    ids=["basis", "unitcell", "graph"],
)
def test_to_xml_writes_the_same_text(make, write):
    value = make()
    assert value.to_xml("x&y") == write("x&y", value)
