"""The read and write functions and the classes' document members: argument handling, files,
and how failures of a reading reach Python."""

import os
import pathlib

import pytest

import morvane
from morvane import Basis, Graph, Unitcell

DOC = """<LATTICES>
  <LATTICE name="sq" dimension="2"><BASIS><VECTOR>1 0</VECTOR><VECTOR>0 1</VECTOR></BASIS></LATTICE>
  <UNITCELL name="sq" dimension="2" vertices="1">
    <VERTEX><COORDINATE>0 0</COORDINATE></VERTEX>
    <EDGE><SOURCE vertex="1"/><TARGET vertex="1" offset="1 0"/></EDGE>
  </UNITCELL>
  <GRAPH name="sq" dimension="2" vertices="2">
    <VERTEX type="3"><COORDINATE>0 0</COORDINATE></VERTEX>
    <VERTEX><COORDINATE>1 0</COORDINATE></VERTEX>
    <EDGE source="1" target="2" type="4"/>
  </GRAPH>
</LATTICES>
"""

READERS = [
    (morvane.read_basis_from_string, morvane.read_basis_from_file, Basis),
    (morvane.read_unitcell_from_string, morvane.read_unitcell_from_file, Unitcell),
    (morvane.read_graph_from_string, morvane.read_graph_from_file, Graph),
]


@pytest.fixture
def doc_file(tmp_path):
    path = tmp_path / "lattices.xml"
    path.write_text(DOC, encoding="utf-8")
    return path


@pytest.mark.parametrize("from_string, from_file, cls", READERS)
def test_kinds_share_a_name_and_each_reader_finds_its_own(from_string, from_file, cls, doc_file):
    for value in (
        from_string(DOC, "sq"),
        from_string(name="sq", xml=DOC),
        cls.from_xml(DOC, "sq"),
        from_file(doc_file, "sq"),
        from_file(str(doc_file), name="sq"),
        cls.from_xml_file(doc_file, "sq"),
    ):
        assert type(value) is cls
        assert value.dimension == 2


def test_graph_read_from_file_matches_the_document(doc_file):
    g = morvane.read_graph_from_file(doc_file, "sq")
    assert g.coordinates_list() == [[0.0, 0.0], [1.0, 0.0]]
    assert g.site_types_list() == [3, 0]
    assert g.edges_list() == [[0, 1]]
    assert g.bond_types_list() == [4]


def test_path_like_objects_are_accepted(doc_file):
    class PathLike:
        def __fspath__(self):
            return str(doc_file)

    assert morvane.read_graph_from_file(PathLike(), "sq").num_sites == 2


@pytest.mark.parametrize("from_string, from_file, cls", READERS)
def test_missing_file_is_a_plain_oserror(from_string, from_file, cls, tmp_path):
    with pytest.raises(OSError) as info:
        from_file(tmp_path / "absent.xml", "sq")
    assert type(info.value) is OSError
    assert info.value.errno is None
    assert str(info.value).startswith("I/O error: No such file or directory (os error 2)")


def test_directory_and_nul_paths_are_oserrors(tmp_path):
    with pytest.raises(OSError, match=r"^I/O error: .*\(os error \d+\)$"):
        morvane.read_graph_from_file(tmp_path, "sq")
    with pytest.raises(OSError, match=r"^I/O error: Invalid argument \(os error 22\)$"):
        morvane.read_graph_from_file(str(tmp_path / "a") + "\0b", "sq")


def test_utf16_file_is_refused_but_the_same_text_reads(tmp_path):
    path = tmp_path / "utf16.xml"
    path.write_text(DOC, encoding="utf-16")
    with pytest.raises(OSError, match="^I/O error: stream did not contain valid UTF-8$"):
        morvane.read_graph_from_file(path, "sq")
    assert morvane.read_graph_from_string(DOC, "sq").num_sites == 2


def test_utf8_byte_order_mark_in_a_file_is_skipped(tmp_path):
    path = tmp_path / "bom.xml"
    path.write_bytes(b"\xef\xbb\xbf" + DOC.encode())
    assert morvane.read_basis_from_file(path, "sq").matrix_list() == [[1.0, 0.0], [0.0, 1.0]]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: morvane.read_basis_from_string(DOC, "nope"), "lattice entry not found: nope"),
        (lambda: morvane.read_graph_from_string(DOC, "x y"), "lattice entry not found: x y"),
        (lambda: morvane.read_graph_from_string(DOC, ""), "lattice entry not found: "),
        (lambda: Graph.from_xml("<LATTICE/>", "sq"), "invalid XML format: root element must be LATTICES"),
        (lambda: Unitcell.from_xml("<LATTICES>", "sq"), None),
    ],
)
def test_model_errors_are_value_errors_with_their_text(call, message):
    with pytest.raises(ValueError) as info:
        call()
    if message is not None:
        assert str(info.value) == message
    else:
        assert str(info.value).startswith("XML parse error: ")


@pytest.mark.parametrize(
    "text",
    [
        '<LATTICES><UNITCELL name="c" dimension="1"><VERTEX><COORDINATE>1.0</COORDINATE></VERTEX>'
        "</UNITCELL></LATTICES>",
        '<LATTICES><GRAPH name="c" vertices="2"><EDGE source="1" target="1"/></GRAPH></LATTICES>',
        '<LATTICES><GRAPH name="c" vertices="2"><EDGE source="0" target="1"/></GRAPH></LATTICES>',
    ],
)
def test_values_the_model_refuses_are_contained(text, capfd):
    reader = morvane.read_unitcell_from_string if "UNITCELL" in text else morvane.read_graph_from_string
    with pytest.raises(RuntimeError) as info:
        reader(text, "c")
    assert str(info.value) == "morvane-core panicked"  # the notes that say why are not part of it
    assert "morvane-core" in capfd.readouterr().err
    assert morvane.read_graph_from_string(DOC, "sq").num_sites == 2  # the module goes on


def test_binding_and_conversion_errors_name_their_arguments(doc_file):
    with pytest.raises(TypeError, match=r"^read_graph_from_string\(\) missing 1 required positional argument: 'name'$"):
        morvane.read_graph_from_string(DOC)
    with pytest.raises(TypeError, match=r"^argument 'xml': "):
        morvane.read_graph_from_string(b"<LATTICES/>", "sq")
    with pytest.raises(TypeError, match=r"^argument 'name': "):
        morvane.read_graph_from_file(doc_file, 3)
    with pytest.raises(TypeError, match=r"^argument 'path': "):
        morvane.read_graph_from_file(bytes(doc_file), "sq")
    with pytest.raises(TypeError, match=r"^argument 'path': "):
        Graph.from_xml_file(3.5, "sq")


def test_write_functions_check_name_first_then_the_object():
    b = Basis.simple(1)
    with pytest.raises(TypeError, match=r"^argument 'name': "):
        morvane.write_basis_to_string(1, "not even a basis")
    with pytest.raises(TypeError, match=r"^argument 'graph': 'Basis' object cannot be converted to 'Graph'$"):
        morvane.write_graph_to_string("x", b)
    with pytest.raises(TypeError, match=r"^Graph\.to_xml\(\) missing 1 required positional argument: 'name'$"):
        Graph(1).to_xml()
    with pytest.raises(TypeError, match=r"^argument 'name': "):
        Unitcell(1).to_xml(name=None)


@pytest.mark.parametrize(
    "value, write, read",
    [
        (Basis([[1.0, 0.5], [0.0, 2.0]]), morvane.write_basis_to_string, morvane.read_basis_from_string),
        (Unitcell.simple(3), morvane.write_unitcell_to_string, morvane.read_unitcell_from_string),
        (Graph.simple(2, 3), morvane.write_graph_to_string, morvane.read_graph_from_string),
    ],
)
def test_to_xml_equals_the_write_function_and_reads_back(value, write, read):
    text = value.to_xml("a name")
    assert text == write("a name", value)
    back = read(text, "a name")
    assert back.to_xml("a name") == text
