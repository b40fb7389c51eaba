"""Argument binding and conversion: the messages, the refusals and the argument-error wrapping."""

import gc
import os
import pathlib
import sys

import pytest

import morvane
from morvane import Basis, Boundary, Graph, Unitcell

from optional_numpy import np, numpy_cases



class Index:
    """An integer through __index__ only."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Real:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class Raising:
    """Any number-like conversion raises the given exception."""

    def __init__(self, exc):
        self.exc = exc

    def __index__(self):
        # Raised again, an exception object keeps the frames of its earlier raises in its
        # traceback (and so a reference to this object): each raise starts a new traceback.
        raise self.exc.with_traceback(None)

    __float__ = __index__


class TypeErrorSubclass(TypeError):
    pass


class Seq:
    """A sequence through __len__ and __getitem__, with a length that may lie."""

    def __init__(self, items, length=None, fail_at=None, exc=None):
        self.items, self.length, self.fail_at, self.exc = list(items), length, fail_at, exc

    def __len__(self):
        if isinstance(self.length, BaseException):
            raise self.length
        return len(self.items) if self.length is None else self.length

    def __getitem__(self, k):
        if k == self.fail_at:
            raise self.exc
        return self.items[k]


class IterOnly:
    def __iter__(self):
        return iter([0.0, 0.0])


class PathLike:
    def __init__(self, value):
        self.value = value

    def __fspath__(self):
        if isinstance(self.value, BaseException):
            raise self.value
        return self.value


def message(call):
    with pytest.raises(TypeError) as info:
        call()
    return str(info.value)


# ---------------------------------------------------------------------------------------------
# Binding


@pytest.mark.parametrize("call, expected", [
    (lambda g, u: g.site_type(0, 1),
     "Graph.site_type() takes 1 positional arguments but 2 were given"),
    (lambda g, u: g.neighbor(0, 0, 0),
     "Graph.neighbor() takes 2 positional arguments but 3 were given"),
    (lambda g, u: g.add_bond(0, 1, 2, 3),
     "Graph.add_bond() takes from 2 to 3 positional arguments but 4 were given"),
    (lambda g, u: u.add_site([0, 0], 1, 2),
     "Unitcell.add_site() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda g, u: u.add_bond(0, 0, [0, 0], 0, 0),
     "Unitcell.add_bond() takes from 3 to 4 positional arguments but 5 were given"),
    (lambda g, u: Graph(1, 2),
     "Graph.__new__() takes 1 positional arguments but 2 were given"),
    (lambda g, u: Basis([[1.0]], 2),
     "Basis.__new__() takes 1 positional arguments but 2 were given"),
    (lambda g, u: Graph.simple(1, 2, 3),
     "Graph.simple() takes 2 positional arguments but 3 were given"),
    (lambda g, u: morvane.read_graph_from_string("", "", ""),
     "read_graph_from_string() takes 2 positional arguments but 3 were given"),
    # keywords are not looked at once there are too many positional values
    (lambda g, u: g.site_type(0, 1, colour=2),
     "Graph.site_type() takes 1 positional arguments but 2 were given"),
    (lambda g, u: Unitcell(1, 2, dim=3),
     "Unitcell.__new__() takes 1 positional arguments but 2 were given"),
])
def test_too_many_positional(graph, cell, call, expected):
    assert message(lambda: call(graph, cell)) == expected


@pytest.mark.parametrize("call, expected", [
    (lambda g, u: g.add_bond(0, 1, colour=2),
     "Graph.add_bond() got an unexpected keyword argument 'colour'"),
    (lambda g, u: Graph(dim=1, colour=2),
     "Graph.__new__() got an unexpected keyword argument 'colour'"),
    (lambda g, u: Graph.fully_connected(n=3),
     "Graph.fully_connected() got an unexpected keyword argument 'n'"),
    (lambda g, u: morvane.write_graph_to_string(name="x", graph=g, extra=1),
     "write_graph_to_string() got an unexpected keyword argument 'extra'"),
    (lambda g, u: g.add_bond(0, 1, colour=2, source=0),
     "Graph.add_bond() got an unexpected keyword argument 'colour'"),
    (lambda g, u: g.add_bond(0, 1, source=0),
     "Graph.add_bond() got multiple values for argument 'source'"),
    (lambda g, u: g.add_bond(0, 1, source=0, colour=2),
     "Graph.add_bond() got multiple values for argument 'source'"),
    (lambda g, u: Graph(1, dim=1),
     "Graph.__new__() got multiple values for argument 'dim'"),
    (lambda g, u: u.add_bond(0, 0, [0, 0], 0, **{"bond_type": 1}),
     "Unitcell.add_bond() got multiple values for argument 'bond_type'"),
])
def test_keyword_refusals(graph, cell, call, expected):
    assert message(lambda: call(graph, cell)) == expected


def test_keyword_that_is_not_utf8_text(graph):
    text = message(lambda: graph.add_bond(0, 1, **{"\udc80": 1}))
    assert text.startswith("Graph.add_bond() got an unexpected keyword argument '")


def test_keyword_given_as_str_subclass(graph):
    class Name(str):
        pass

    assert graph.add_bond(**{Name("source"): 1, "target": 0}) == 1
    assert graph.edge_sites(1) == (1, 0)


@pytest.mark.parametrize("call, expected", [
    (lambda g, u: Graph(),
     "Graph.__new__() missing 1 required positional argument: 'dim'"),
    (lambda g, u: g.add_bond(0),
     "Graph.add_bond() missing 1 required positional argument: 'target'"),
    (lambda g, u: g.add_bond(target=1, bond_type=0),
     "Graph.add_bond() missing 1 required positional argument: 'source'"),
    (lambda g, u: g.neighbor(),
     "Graph.neighbor() missing 2 required positional arguments: 'site' and 'neighbor'"),
    (lambda g, u: morvane.read_graph_from_string(),
     "read_graph_from_string() missing 2 required positional arguments: 'xml' and 'name'"),
    (lambda g, u: u.add_bond(),
     "Unitcell.add_bond() missing 3 required positional arguments: 'source', 'target', and 'target_offset'"),
    (lambda g, u: u.add_bond(bond_type=1),
     "Unitcell.add_bond() missing 3 required positional arguments: 'source', 'target', and 'target_offset'"),
    (lambda g, u: Graph.from_basis_unitcell_extent(),
     "Graph.from_basis_unitcell_extent() missing 4 required positional arguments: "
     "'basis', 'unitcell', 'extent', and 'boundary'"),
    (lambda g, u: Graph.from_basis_unitcell_length(unitcell=u),
     "Graph.from_basis_unitcell_length() missing 3 required positional arguments: "
     "'basis', 'length', and 'boundary'"),
    (lambda g, u: Graph.from_basis_unitcell_length(None, boundary=None),
     "Graph.from_basis_unitcell_length() missing 2 required positional arguments: 'unitcell' and 'length'"),
    # binding comes before any conversion
    (lambda g, u: g.add_bond("not an index"),
     "Graph.add_bond() missing 1 required positional argument: 'target'"),
])
def test_missing_arguments(graph, cell, call, expected):
    assert message(lambda: call(graph, cell)) == expected


def test_keywords_fill_every_parameter(graph, cell):
    assert graph.add_bond(target=0, bond_type=4, source=1) == 1
    assert graph.bond_type(bond=1) == 4
    assert cell.add_bond(target_offset=(1, 0), target=0, source=0) == 0
    assert Graph(dim=3).dimension == 3
    assert Basis(matrix=[[2.0]]).volume() == 2.0
    assert repr(Graph.simple(length=3, dim=2)) == "Graph(dimension=2, num_sites=9, num_bonds=18)"
    g = Graph.from_basis_unitcell_extent(boundary=[Boundary.Open] * 2, extent=[2, 1], unitcell=Unitcell.simple(2),
                                         basis=Basis.simple(2))
    assert g.edges_list() == [[0, 1]]


@pytest.mark.parametrize("call, name", [
    (lambda: Graph.from_basis_unitcell_extent(boundary=0, extent="x", unitcell=1, basis=2), "basis"),
    (lambda: Graph.from_basis_unitcell_extent(boundary=0, extent="x", unitcell=1, basis=Basis.simple(1)),
     "unitcell"),
    (lambda: Graph.from_basis_unitcell_length(boundary=0, length=1.5, unitcell=Unitcell(1), basis=Basis([[1]])),
     "length"),
    (lambda: Graph(2).add_bond(bond_type=None, target=0.5, source=0), "target"),
    (lambda: Unitcell(2).add_site(site_type=None, coordinate="ab"), "coordinate"),
])
def test_conversion_follows_the_parameter_order_not_the_call_order(call, name):
    assert message(call).startswith(f"argument '{name}': ")


# ---------------------------------------------------------------------------------------------
# Unsigned integers


@pytest.mark.parametrize("value, site", [(1, 1), (True, 1), (False, 0), (Index(1), 1),
                                         *numpy_cases(lambda: [(np.uint64(1), 1), (np.int8(0), 0)], 2)])
def test_unsigned_accepts_ints_and_index(graph, value, site):
    graph.add_site([5.0, 6.0], 9)
    assert graph.coordinate(value) == graph.coordinate(site)


@pytest.mark.parametrize("value", [-1, 2**64, -(2**70), Index(-1), Index(2**64)])
def test_unsigned_out_of_range_is_overflow_without_name(graph, value):
    with pytest.raises(OverflowError) as info:
        graph.site_type(value)
    assert "argument" not in str(info.value)
    assert type(info.value) is OverflowError


def test_largest_unsigned_reaches_the_index_check(graph):
    with pytest.raises(IndexError, match="^site index out of range$"):
        graph.site_type(2**64 - 1)


@pytest.mark.parametrize("value, type_name", [(1.0, "float"), (None, "NoneType"), ("0", "str"),
                                              (Boundary.Periodic, "builtins.Boundary")])
def test_unsigned_refuses_non_integers_with_the_name(graph, value, type_name):
    text = message(lambda: graph.site_type(value))
    assert text == f"argument 'site': '{type_name}' object cannot be interpreted as an integer"


@pytest.mark.parametrize("call, name", [
    (lambda g: g.neighbor(0, 0.5), "neighbor"),
    (lambda g: g.edge_sites(bond=None), "bond"),
    (lambda g: g.add_bond(0, "1"), "target"),
    (lambda g: Graph.simple(2, 1.0), "length"),
    (lambda g: Graph.fully_connected([]), "num_sites"),
    (lambda g: Unitcell(dim=2.0), "dim"),
])
def test_conversion_error_names_the_parameter(graph, call, name):
    assert message(lambda: call(graph)).startswith(f"argument '{name}': ")


# ---------------------------------------------------------------------------------------------
# Signed integers


@pytest.mark.parametrize("value", [-(2**31), 2**31 - 1, Index(-7), True])
def test_site_type_range(graph, value):
    site = graph.add_site([0.0, 0.0], value)
    assert graph.site_type(site) == int(value.__index__() if isinstance(value, Index) else value)


@pytest.mark.parametrize("value", [2**31, -(2**31) - 1, 2**63, -(2**64), Index(2**40)])
def test_site_type_out_of_range_is_overflow_and_adds_nothing(graph, value):
    with pytest.raises(OverflowError) as info:
        graph.add_site([0.0, 0.0], value)
    assert "argument" not in str(info.value)
    assert graph.num_sites == 2


@pytest.mark.parametrize("value", [None, 1.0, "1", Boundary.Periodic])
def test_site_type_refusals_are_wrapped(graph, value):
    assert message(lambda: graph.add_site([0.0, 0.0], value)).startswith("argument 'site_type': ")
    assert graph.num_sites == 2


def test_offset_items_are_signed_64_bit(cell):
    cell.add_bond(0, 0, [2**63 - 1, -(2**63)])
    assert cell.bond_offset(0) == [2**63 - 1, -(2**63)]
    with pytest.raises(OverflowError):
        cell.add_bond(0, 0, [2**63, 0])
    assert message(lambda: cell.add_bond(0, 0, [1.0, 0])) == (
        "argument 'target_offset': 'float' object cannot be interpreted as an integer")
    assert cell.num_bonds == 1


# ---------------------------------------------------------------------------------------------
# The wrapping rule


def test_wrapping_replaces_only_an_exact_type_error(graph):
    with pytest.raises(TypeErrorSubclass) as info:
        graph.site_type(Raising(TypeErrorSubclass("own words")))
    assert str(info.value) == "own words"
    with pytest.raises(ValueError, match="^own words$"):
        graph.site_type(Raising(ValueError("own words")))
    with pytest.raises(TypeError) as info:
        graph.site_type(Raising(TypeError("own words")))
    assert type(info.value) is TypeError
    assert str(info.value) == "argument 'site': own words"
    assert info.value.__cause__ is None


def test_wrapping_keeps_a_message_without_utf8_form(graph):
    with pytest.raises(TypeError) as info:
        graph.site_type(Raising(TypeError("bad \udc80 text")))
    assert type(info.value) is TypeError
    assert str(info.value) == "argument 'site': bad \udc80 text"


def test_wrapped_error_keeps_the_cause_of_the_replaced_one(graph):
    root = KeyError("root")

    class Caused:
        def __index__(self):
            raise TypeError("outer") from root

    with pytest.raises(TypeError) as info:
        graph.site_type(Caused())
    assert str(info.value) == "argument 'site': outer"
    assert info.value.__cause__ is root


def test_overflow_inside_a_sequence_is_not_wrapped(graph):
    with pytest.raises(OverflowError) as info:
        graph.add_site([10**400, 0.0])
    assert "argument" not in str(info.value)


# ---------------------------------------------------------------------------------------------
# Sequences


@pytest.mark.parametrize("coordinate", [
    (0.5, 0.25), [0.5, 0.25], range(2), Seq([0.5, 0.25]), [Index(1), Real(0.25)], b"\x01\x02",
    bytearray(b"\x01\x02"), *numpy_cases(lambda: [np.array([0.5, 0.25]), [np.float32(0.5), np.int64(3)]]),
])
def test_coordinate_sequences(graph, coordinate):
    site = graph.add_site(coordinate)
    expected = [float(x.value) if isinstance(x, (Index, Real)) else float(x) for x in coordinate]
    assert graph.coordinate(site) == expected


@pytest.mark.parametrize("coordinate, expected", [
    ("ab", "argument 'coordinate': a str cannot be converted into a list"),
    ({0: 1.0, 1: 2.0}, "argument 'coordinate': 'dict' object cannot be converted to 'Sequence'"),
    ({1.0, 2.0}, "argument 'coordinate': 'set' object cannot be converted to 'Sequence'"),
    ((x for x in (1.0, 2.0)), "argument 'coordinate': 'generator' object cannot be converted to 'Sequence'"),
    (1.0, "argument 'coordinate': 'float' object cannot be converted to 'Sequence'"),
    (IterOnly(), "argument 'coordinate': 'IterOnly' object cannot be converted to 'Sequence'"),
])
def test_coordinate_refusals(graph, coordinate, expected):
    assert message(lambda: graph.add_site(coordinate)) == expected
    assert graph.num_sites == 2


def test_str_subclass_is_refused_as_a_sequence(graph):
    class Text(str):
        pass

    assert message(lambda: graph.add_site(Text("ab"))).startswith(
        "argument 'coordinate': a str cannot be converted into a list")


@pytest.mark.parametrize("coordinate", [["x", 0.0], [0.0, None], (0.0, [1.0])])
def test_bad_item_is_wrapped(graph, coordinate):
    assert message(lambda: graph.add_site(coordinate)).startswith("argument 'coordinate': ")


@pytest.mark.parametrize("length", [2**60, 0, 1, 5, ValueError("no length"), TypeError("no length")])
def test_reported_length_does_not_decide_the_items(graph, length):
    site = graph.add_site(Seq([0.5, 0.25], length=length))
    assert graph.coordinate(site) == [0.5, 0.25]


@pytest.mark.parametrize("exc, expected_type, expected_text", [
    (ValueError("broken"), ValueError, "broken"),
    (KeyError("broken"), KeyError, "'broken'"),
    (TypeError("broken"), TypeError, "argument 'coordinate': broken"),
])
def test_iteration_error_stops_the_conversion(graph, exc, expected_type, expected_text):
    with pytest.raises(expected_type) as info:
        graph.add_site(Seq([0.5, 0.25], fail_at=1, exc=exc))
    assert type(info.value) is expected_type
    assert str(info.value) == expected_text
    assert graph.num_sites == 2


def test_lying_length_reserves_nothing(run_in_subprocess):
    run_in_subprocess("""
        import morvane

        class Huge:
            def __len__(self):
                return 2**60
            def __getitem__(self, k):
                if k < 2:
                    return float(k) / 4
                raise IndexError(k)

        g = morvane.Graph(2)
        assert g.add_site(Huge()) == 0
        assert g.coordinate(0) == [0.0, 0.25]
        u = morvane.Unitcell(2)
        u.add_site(Huge())
        u.add_bond(0, 0, [int(x) for x in Huge()])
        assert morvane.Basis([Huge(), Huge()]).matrix_list() == [[0.0, 0.25], [0.0, 0.25]]
        b = morvane.Basis.simple(2)
        class Extent(Huge):
            def __getitem__(self, k):
                if k < 2:
                    return 3
                raise IndexError(k)
        assert morvane.Graph.from_basis_unitcell_extent(b, u, Extent(), [morvane.Boundary.Open] * 2).num_sites == 9
    """, memory_limit=2 << 30)


# ---------------------------------------------------------------------------------------------
# Matrix, boundary and object arguments


@pytest.mark.parametrize("matrix, expected", [
    ("ab", "argument 'matrix': a str cannot be converted into a list"),
    ([[1.0, 2.0], "ab"], "argument 'matrix': a str cannot be converted into a list"),
    ([[1.0, 2.0], 3.0], "argument 'matrix': 'float' object cannot be converted to 'Sequence'"),
    ({1: [1.0]}, "argument 'matrix': 'dict' object cannot be converted to 'Sequence'"),
])
def test_matrix_refusals(matrix, expected):
    assert message(lambda: Basis(matrix)) == expected


def test_matrix_bad_number_is_wrapped_once():
    text = message(lambda: Basis([[1.0, 2.0], [3.0, "x"]]))
    assert text.startswith("argument 'matrix': ")
    assert not text.startswith("argument 'matrix': argument")


@pytest.mark.parametrize("boundary, expected", [
    (0, "argument 'boundary': 'int' object cannot be converted to 'Boundary'"),
    (None, "argument 'boundary': 'NoneType' object cannot be converted to 'Boundary'"),
    ([Boundary.Open], "argument 'boundary': 'list' object cannot be converted to 'Boundary'"),
])
def test_single_boundary_refusals(boundary, expected):
    b, u = Basis.simple(1), Unitcell.simple(1)
    assert message(lambda: Graph.from_basis_unitcell_length(b, u, 2, boundary)) == expected


@pytest.mark.parametrize("boundary, expected", [
    ([Boundary.Open, 1], "argument 'boundary': 'int' object cannot be converted to 'Boundary'"),
    ("OP", "argument 'boundary': a str cannot be converted into a list"),
    (Boundary.Open, "argument 'boundary': 'Boundary' object cannot be converted to 'Sequence'"),
])
def test_boundary_sequence_refusals(boundary, expected):
    b, u = Basis.simple(2), Unitcell.simple(2)
    assert message(lambda: Graph.from_basis_unitcell_extent(b, u, [2, 2], boundary)) == expected


@pytest.mark.parametrize("boundary", [
    (Boundary.Open, Boundary.Periodic), Seq([Boundary.Open, Boundary.Periodic]),
    *numpy_cases(lambda: [np.array([Boundary.Open, Boundary.Periodic], dtype=object)]),
])
def test_boundary_sequence_kinds(boundary):
    g = Graph.from_basis_unitcell_extent(Basis.simple(2), Unitcell.simple(2), [3, 3], boundary)
    assert g.num_bonds == 6 + 9


@pytest.mark.parametrize("call, expected", [
    (lambda: Graph.from_basis_unitcell_extent(1, Unitcell(1), [1], [Boundary.Open]),
     "argument 'basis': 'int' object cannot be converted to 'Basis'"),
    (lambda: Graph.from_basis_unitcell_extent(Basis.simple(1), Basis.simple(1), [1], [Boundary.Open]),
     "argument 'unitcell': 'Basis' object cannot be converted to 'Unitcell'"),
    (lambda: morvane.write_graph_to_string("g", Unitcell(1)),
     "argument 'graph': 'Unitcell' object cannot be converted to 'Graph'"),
])
def test_object_arguments_are_type_checked(call, expected):
    assert message(call) == expected


# ---------------------------------------------------------------------------------------------
# Text and path arguments


@pytest.mark.parametrize("value, type_name", [(1, "int"), (b"name", "bytes"), (None, "NoneType")])
def test_text_refuses_non_str(graph, value, type_name):
    text = message(lambda: morvane.write_graph_to_string(value, graph))
    assert text.startswith(f"argument 'name': '{type_name}' object cannot be converted to '")


def test_text_that_is_not_utf8_fails_with_the_encoding_error(graph):
    with pytest.raises(UnicodeEncodeError):
        morvane.write_graph_to_string("\udc80", graph)


@pytest.mark.parametrize("path", [
    "/nonexistent/morvane/lattices.xml",
    pathlib.Path("/nonexistent/morvane/lattices.xml"),
    PathLike("/nonexistent/morvane/lattices.xml"),
])
def test_path_like_objects_are_accepted(path):
    # an accepted path reaches the file system, which reports the missing file
    with pytest.raises(OSError) as info:
        morvane.read_graph_from_file(path, "g")
    assert type(info.value) is OSError
    assert str(info.value) == f"I/O error: {os.strerror(2)} (os error 2)"


@pytest.mark.parametrize("path, expected", [
    (b"/tmp/lattices.xml", "argument 'path': 'bytes' object cannot be converted to '"),
    (PathLike(b"/tmp/lattices.xml"), "argument 'path': 'bytes' object cannot be converted to '"),
    (3, "argument 'path': "),
    (None, "argument 'path': "),
])
def test_path_refusals(path, expected):
    assert message(lambda: morvane.read_graph_from_file(path, "g")).startswith(expected)


def test_fspath_failure_passes_unchanged():
    with pytest.raises(ValueError, match="^no path$"):
        morvane.read_unitcell_from_file(PathLike(ValueError("no path")), "u")


def test_path_without_utf8_form_is_accepted(tmp_path):
    path = os.path.join(os.fsdecode(bytes(tmp_path)), os.fsdecode(b"lattices-\xff.xml"))
    with pytest.raises(OSError, match=r"^I/O error: .*\(os error 2\)$"):
        morvane.read_basis_from_file(path, "b")
    # the same name reaches the file once it exists: its content is what is refused now
    with open(path, "wb") as f:
        f.write(b"<LATTICES>\xff</LATTICES>")
    with pytest.raises(OSError) as info:
        morvane.read_basis_from_file(PathLike(path), "b")
    assert str(info.value) == "I/O error: stream did not contain valid UTF-8"


# ---------------------------------------------------------------------------------------------
# References


def test_conversions_keep_no_references(graph, cell):
    value, other = 0.25, object()
    index, failing = Index(1), Raising(TypeError("no"))
    coordinate, items = [value, value], Seq([value, value])
    basis = Basis.simple(2)
    watched = [value, other, index, failing, coordinate, items, graph, cell, basis, Boundary.Open]

    def calls():
        graph.coordinate(index)
        graph.add_site(coordinate, index)
        graph.add_site(items)
        graph.add_bond(source=index, target=0)
        Graph.from_basis_unitcell_extent(basis, cell, [1, 1], [Boundary.Open] * 2)
        Boundary.Open == index, Boundary.Open == other, Boundary.Open == failing
        for bad in (lambda: graph.site_type(failing), lambda: graph.add_site([value, other]),
                    lambda: graph.add_site(items, other), lambda: graph.add_bond(0, 1, colour=other),
                    lambda: Graph.from_basis_unitcell_extent(basis, cell, [1, 1], [Boundary.Open, other]),
                    lambda: Graph.from_basis_unitcell_extent(basis, graph, [1], [Boundary.Open]),
                    lambda: morvane.write_graph_to_string(other, graph)):
            with pytest.raises(TypeError):
                bad()

    calls()
    gc.collect()
    before = [sys.getrefcount(x) for x in watched]
    for _ in range(50):
        calls()
    gc.collect()
    assert [sys.getrefcount(x) for x in watched] == before
