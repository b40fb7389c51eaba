"""Exception notes: where a document read failed and why, added to the fixed type and message."""

import pytest

import morvane


def doc(*lines):
    """A document of one line per argument: line 1 is the first argument."""
    return "\n".join(lines)


def entry(kind, attributes, *body):
    """LATTICES on line 1, the entry on line 2, its body from line 3 on (indented by 4)."""
    return doc("<LATTICES>", f'  <{kind} name="e" {attributes}>', *("    " + b for b in body), f"  </{kind}>",
               "</LATTICES>")


def graph(attributes, *body):
    return ("graph", entry("GRAPH", attributes, *body))


def cell(attributes, *body):
    return ("unitcell", entry("UNITCELL", attributes, *body))


def lattice(attributes, *body):
    return ("basis", entry("LATTICE", attributes, *body))


PANIC = (RuntimeError, "morvane-core panicked")

CASES = {
    # -- contained failures: the failed check, then the element at fault --
    "graph edge counted from 0": (
        graph('dimension="1"', "<VERTEX><COORDINATE>0</COORDINATE></VERTEX>",
              "<VERTEX><COORDINATE>1</COORDINATE></VERTEX>", '<EDGE source="0" target="1"/>'),
        PANIC, ["failed check: site index out of range",
                "EDGE at line 5, column 5: source vertex 0; vertex numbers count from 1"]),
    "graph target beyond the vertices": (
        graph('vertices="2"', '<EDGE source="1" target="2"/>', '<EDGE source="2" target="3"/>'),
        PANIC, ["failed check: site index out of range",
                "EDGE at line 4, column 5: target vertex 3, but the GRAPH has 2 vertices"]),
    "graph target 0, edges before the vertices": (
        graph("", '<EDGE source="1" target="0"/>', "<VERTEX/>", "<VERTEX/>"),
        PANIC, ["EDGE at line 3, column 5: target vertex 0; vertex numbers count from 1"]),
    "graph self loop": (
        graph('vertices="3"', '<EDGE source="1" target="2"/>', '<EDGE source="3" target="3" type="1"/>'),
        PANIC, ["failed check: self loop is not allowed",
                "EDGE at line 4, column 5: source and target are both vertex 3; a bond joins two different sites"]),
    "graph refused edge counted among its own entry's EDGE children only": (
        ("graph", doc("<LATTICES>", '<GRAPH name="other"><EDGE source="1" target="1"/></GRAPH>',
                      '<GRAPH name="e"><VERTEX/><VERTEX/>', '<EDGE source="1" target="2"/>',
                      '<GROUP><EDGE source="9" target="9"/></GROUP>', '<EDGE source="2" target="1"/>',
                      '<EDGE source="2" target="3"/>', '<EDGE source="1" target="1"/>', "</GRAPH>", "</LATTICES>")),
        PANIC, ["failed check: site index out of range",
                "EDGE at line 7, column 1: target vertex 3, but the GRAPH has 2 vertices"]),
    "graph refused loop after edges elsewhere": (
        ("graph", doc("<LATTICES>", '<GRAPH name="other"><EDGE source="1" target="1"/></GRAPH>',
                      '<GRAPH name="e" vertices="2">', '<EDGE source="1" target="2"/>',
                      '<GROUP><EDGE source="9" target="9"/></GROUP>', '<EDGE source="2" target="1"/>',
                      '<EDGE source="2" target="2"/>', "</GRAPH>", "</LATTICES>")),
        PANIC, ["failed check: self loop is not allowed",
                "EDGE at line 7, column 1: source and target are both vertex 2"]),
    "graph refused edge before a malformed one": (
        graph('vertices="1"', '<EDGE source="1" target="2"/>', '<EDGE source="x" target="1"/>'),
        PANIC, ["EDGE at line 3, column 5: target vertex 2, but the GRAPH has 1 vertex"]),
    "unit cell coordinate 1.0": (
        cell('dimension="2"', "<VERTEX><COORDINATE>0 0</COORDINATE></VERTEX>",
             "<VERTEX><COORDINATE>0.5 1.0</COORDINATE></VERTEX>"),
        PANIC, ["failed check: site coordinate out of range",
                'COORDINATE at line 4, column 13: "1.0" is outside [0, 1)']),
    "unit cell coordinate nan": (
        cell('dimension="1"', "<VERTEX><COORDINATE>nan</COORDINATE></VERTEX>"),
        PANIC, ['COORDINATE at line 3, column 13: "nan" is outside [0, 1)']),
    "unit cell target beyond the vertices": (
        cell('dimension="1"', "<VERTEX/>", '<EDGE><SOURCE vertex="1"/><TARGET vertex="2" offset="1"/></EDGE>'),
        PANIC, ["failed check: site index out of range",
                "EDGE at line 4, column 5: TARGET vertex 2, but the UNITCELL has 1 vertex"]),
    # -- document value errors: the element or attribute at fault --
    "graph vertex without coordinate": (
        graph('dimension="2"', "<VERTEX><COORDINATE>0 0</COORDINATE></VERTEX>", "<VERTEX/>"),
        (ValueError, "invalid XML format: missing COORDINATE tag"),
        ["VERTEX at line 4, column 5 has no COORDINATE; the GRAPH has dimension 2"]),
    "graph malformed coordinate": (
        graph('dimension="2"', "<VERTEX>", "  <COORDINATE>0 0,5</COORDINATE>", "</VERTEX>"),
        (ValueError, "invalid XML format: invalid numeric value"),
        ['COORDINATE at line 4, column 7: "0,5" is not a number']),
    "graph coordinate of other dimension": (
        graph('dimension="2"', "<VERTEX><COORDINATE>0 0 1</COORDINATE></VERTEX>"),
        (ValueError, "dimension mismatch: site coordinate dimension mismatch"),
        ["COORDINATE at line 3, column 13 holds 3 numbers; the GRAPH has dimension 2"]),
    "graph coordinate through a character reference": (
        graph('dimension="2"', "<VERTEX><COORDINATE>0 &#x31;,5</COORDINATE></VERTEX>"),
        (ValueError, "invalid XML format: invalid numeric value"),
        ['COORDINATE at line 3, column 13: "1,5" is not a number']),
    "graph empty coordinate": (
        graph('dimension="2"', "<VERTEX><COORDINATE>0 0</COORDINATE></VERTEX>", "<VERTEX><COORDINATE/></VERTEX>"),
        (ValueError, "dimension mismatch: site coordinate dimension mismatch"),
        ["COORDINATE at line 4, column 13 holds 0 numbers; the GRAPH has dimension 2"]),
    "graph vertices disagree": (
        graph('vertices="3"', "<VERTEX/>", "<VERTEX/>"),
        (ValueError, "dimension mismatch: inconsistent number of sites"),
        ["GRAPH at line 2, column 3: vertices is 3, but the entry holds 2 VERTEX elements"]),
    "graph vertices far beyond its VERTEX elements": (
        graph('vertices="1000000000000"', "<VERTEX/>", "<VERTEX/>"),
        (ValueError, "dimension mismatch: inconsistent number of sites"),
        ["GRAPH at line 2, column 3: vertices is 1000000000000, but the entry holds 2 VERTEX elements"]),
    "graph edge without source": (
        graph('vertices="2"', '<EDGE target="2"/>'),
        (ValueError, "missing XML attribute: source"), ["EDGE at line 3, column 5 has no source attribute"]),
    "graph edge with malformed target": (
        graph('vertices="2"', '<EDGE source="1"', '      target="2.0"/>'),
        (ValueError, "invalid XML format: target"),
        ['EDGE attribute target="2.0" at line 4, column 11: not a vertex number']),
    "graph malformed source after sound edges": (
        graph('vertices="3"', '<EDGE source="1" target="2"/>', '<EDGE target="3" source="2 "/>'),
        (ValueError, "invalid XML format: source"),
        ['EDGE attribute source="2 " at line 4, column 22: not a vertex number']),
    "unit cell without dimension": (
        cell(""), (ValueError, "missing XML attribute: dimension"),
        ["UNITCELL at line 2, column 3 has no dimension attribute"]),
    "unit cell malformed dimension": (
        cell('dimension="2.5"'), (ValueError, "invalid XML format: dimension"),
        ['UNITCELL attribute dimension="2.5" at line 2, column 22: not an unsigned decimal']),
    "unit cell second coordinate": (
        cell('dimension="1"', "<VERTEX><COORDINATE>0</COORDINATE><COORDINATE>0</COORDINATE></VERTEX>"),
        (ValueError, "invalid XML format: duplicated COORDINATE tag"),
        ["COORDINATE at line 3, column 39 is the second COORDINATE of its VERTEX"]),
    "unit cell malformed coordinate": (
        cell('dimension="1"', "<VERTEX><COORDINATE>half</COORDINATE></VERTEX>"),
        (ValueError, "invalid XML format: invalid numeric value"),
        ['COORDINATE at line 3, column 13: "half" is not a number']),
    "unit cell coordinate of other dimension": (
        cell('dimension="2"', "<VERTEX><COORDINATE>0.5</COORDINATE></VERTEX>"),
        (ValueError, "dimension mismatch: site coordinate dimension mismatch"),
        ["COORDINATE at line 3, column 13 holds 1 number; the UNITCELL has dimension 2"]),
    "unit cell vertices disagree": (
        cell('dimension="1" vertices="2"', "<VERTEX/>"),
        (ValueError, "dimension mismatch: inconsistent number of sites"),
        ["UNITCELL at line 2, column 3: vertices is 2, but the entry holds 1 VERTEX element"]),
    "unit cell edge without target": (
        cell('dimension="1"', "<VERTEX/>", '<EDGE><SOURCE vertex="1"/></EDGE>'),
        (ValueError, "missing XML attribute: TARGET"), ["EDGE at line 4, column 5 has no TARGET"]),
    "unit cell source without vertex": (
        cell('dimension="1"', "<VERTEX/>", '<EDGE><SOURCE/><TARGET vertex="1"/></EDGE>'),
        (ValueError, "missing XML attribute: vertex"), ["SOURCE at line 4, column 11 has no vertex attribute"]),
    "unit cell malformed vertex": (
        cell('dimension="1"', "<VERTEX/>", '<EDGE><SOURCE vertex="-1"/><TARGET vertex="1"/></EDGE>'),
        (ValueError, "invalid XML format: invalid vertex"),
        ['SOURCE attribute vertex="-1" at line 4, column 19: not a vertex number']),
    "unit cell vertex counted from 0": (
        cell('dimension="1"', "<VERTEX/>", '<EDGE><SOURCE vertex="1"/><TARGET vertex="0"/></EDGE>'),
        (ValueError, "invalid XML format: vertex is 1-based"),
        ['TARGET attribute vertex="0" at line 4, column 39: vertex numbers count from 1']),
    "unit cell second source counted from 0": (
        cell('dimension="1"', "<VERTEX/>",
             '<EDGE><SOURCE vertex="1"/><SOURCE vertex="0"/><TARGET vertex="1"/></EDGE>'),
        (ValueError, "invalid XML format: SOURCE vertex is 1-based"),
        ['SOURCE attribute vertex="0" at line 4, column 39: vertex numbers count from 1']),
    "unit cell second target malformed": (
        cell('dimension="1"', "<VERTEX/>",
             '<EDGE><SOURCE vertex="1"/><TARGET vertex="1"/><TARGET vertex="x"/></EDGE>'),
        (ValueError, "invalid XML format: invalid TARGET vertex"),
        ['TARGET attribute vertex="x" at line 4, column 59: not a vertex number']),
    "unit cell malformed offset": (
        cell('dimension="2"', "<VERTEX/>",
             '<EDGE><SOURCE vertex="1"/><TARGET vertex="1" offset="1 1.5"/></EDGE>'),
        (ValueError, "invalid XML format: invalid numeric value"),
        ['TARGET attribute offset="1 1.5" at line 4, column 50: "1.5" is not an integer']),
    "unit cell offset of other dimension": (
        cell('dimension="2"', "<VERTEX/>", '<EDGE><SOURCE vertex="1" offset="1"/><TARGET vertex="1"/></EDGE>'),
        (ValueError, "dimension mismatch: SOURCE offset dimension mismatch"),
        ['SOURCE attribute offset="1" at line 4, column 30: 1 number; the UNITCELL has dimension 2']),
    "basis without BASIS": (
        lattice('dimension="1"', "<VECTOR>1</VECTOR>"), (ValueError, "invalid XML format: missing BASIS element"),
        ["LATTICE at line 2, column 3 has no BASIS"]),
    "basis malformed vector": (
        lattice("", "<BASIS>", "  <VECTOR>1 0</VECTOR>", "  <VECTOR>0 one</VECTOR>", "</BASIS>"),
        (ValueError, "invalid XML format: invalid numeric value"),
        ['VECTOR at line 5, column 7: "one" is not a number']),
    "basis dimension disagrees with the vectors": (
        lattice('dimension="3"', "<BASIS><VECTOR>1 0</VECTOR><VECTOR>0 1</VECTOR></BASIS>"),
        (ValueError, "dimension mismatch: basis dimension mismatch"),
        ['LATTICE attribute dimension="3" at line 2, column 21: the BASIS holds 2 VECTOR elements']),
    "basis vector of other length": (
        lattice("", "<BASIS><VECTOR>1 0</VECTOR><VECTOR>0 1 0</VECTOR></BASIS>"),
        (ValueError, "dimension mismatch: basis dimension mismatch"),
        ["VECTOR at line 3, column 32 holds 3 numbers; the basis has 2 vectors, so each needs 2 numbers"]),
    "basis first vector of other length": (
        lattice('dimension="2"', "<BASIS><VECTOR>1 0 0</VECTOR><VECTOR>0 1</VECTOR></BASIS>"),
        (ValueError, "dimension mismatch: basis dimension mismatch"),
        ["VECTOR at line 3, column 12 holds 3 numbers; the basis has 2 vectors, so each needs 2 numbers"]),
    "basis vector of other length after two sound ones": (
        lattice("", "<BASIS>", "<VECTOR>1 0 0</VECTOR><VECTOR>0 1 0</VECTOR>", "<VECTOR/>", "</BASIS>",
                "<BASIS><VECTOR>1</VECTOR></BASIS>"),
        (ValueError, "dimension mismatch: basis dimension mismatch"),
        ["VECTOR at line 5, column 5 holds 0 numbers; the basis has 3 vectors, so each needs 3 numbers"]),
    "basis without vectors": (
        lattice("", "<BASIS/>"), (ValueError, "dimension mismatch: basis dimension mismatch"),
        ["BASIS at line 3, column 5 holds no VECTOR"]),
    "basis of dimension 0": (
        lattice('dimension="0"', "<BASIS/>"), (ValueError, "dimension mismatch: basis dimension mismatch"),
        ['LATTICE attribute dimension="0" at line 2, column 21: a basis has at least one vector']),
    # -- lookup --
    "wrong root": (
        ("graph", '<?xml version="1.0"?>\n<LATTICE><GRAPH name="e"/></LATTICE>'),
        (ValueError, "invalid XML format: root element must be LATTICES"),
        ["the root element is LATTICE at line 2, column 1"]),
    "entry not found": (
        ("graph", '<LATTICES><GRAPH name="square"/><UNITCELL name="e"/><GRAPH name="two words"/>'
                  '<GRAPH name="square"/><GRAPH/></LATTICES>'),
        (ValueError, "lattice entry not found: e"), ['GRAPH entries in the document: "square", "two words"']),
    "entry not found among many": (
        ("unitcell", "<LATTICES>" + "".join(f'<UNITCELL name="c{i}"/>' for i in range(13)) + "</LATTICES>"),
        (ValueError, "lattice entry not found: e"),
        ['UNITCELL entries in the document: "c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9" and 3 more']),
    "entry not found among repeated names": (
        ("graph", "<LATTICES>" + "".join(f'<GRAPH name="g{i % 12}"/>' for i in range(40)) + "</LATTICES>"),
        (ValueError, "lattice entry not found: e"),
        ['GRAPH entries in the document: "g0", "g1", "g2", "g3", "g4", "g5", "g6", "g7", "g8", "g9" and 2 more']),
    "entry not found, names through references": (
        ("graph", '<LATTICES><GRAPH name="a&amp;b"/><GRAPH name="&#x3B1;\t1"/><GRAPH name="a&amp;b"/>'
                  '<GRAPH name="x"/></LATTICES>'),
        (ValueError, "lattice entry not found: e"), ['GRAPH entries in the document: "a&b", "α 1", "x"']),
    "no entry of the kind": (
        ("basis", '<LATTICES><GRAPH name="e"/></LATTICES>'), (ValueError, "lattice entry not found: e"),
        ["the document holds no LATTICE entry"]),
    # -- positions: after a byte-order mark, columns in characters, CR LF one line end, '<' of a prefix --
    "positions count characters": (
        ("graph", '\ufeff<LATTICES>\r\n<x:GRAPH xmlns:x="u" name="e" vertices="1"><!-- é€ --><x:EDGE source="1" '
                  'target="1"/></x:GRAPH></LATTICES>'),
        PANIC, ["EDGE at line 2, column 55: source and target are both vertex 1"]),
    "positions after lone carriage returns": (
        ("graph", '<LATTICES>\r<GRAPH name="e" vertices="2">\r\n\r<!-- é\r\n -->\r\r<!-- € --><EDGE source="1" '
                  'target="1"/></GRAPH></LATTICES>'),
        PANIC, ["EDGE at line 7, column 11: source and target are both vertex 1"]),
    # -- failures the module knows nothing more of keep no notes --
    "XML syntax": (("graph", "<LATTICES><GRAPH></LATTICES>"),
                   (ValueError, "XML parse error: expected 'GRAPH' tag, not 'LATTICES' at 1:20"), None),
}


def read(kind, text, how, tmp_path):
    if how == "string":
        return getattr(morvane, f"read_{kind}_from_string")(text, "e")
    path = tmp_path / "doc.xml"
    path.write_text(text, encoding="utf-8", newline="")
    return getattr(morvane, f"read_{kind}_from_file")(str(path), "e")


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_failures_keep_type_and_message_and_say_where(case, tmp_path, capfd):
    (kind, text), (error, message), notes = case
    for how in ("string", "file"):
        with pytest.raises(BaseException) as info:
            read(kind, text, how, tmp_path)
        assert type(info.value) is error
        assert str(info.value) == message
        if notes is None:
            assert not hasattr(info.value, "__notes__")
            continue
        got = info.value.__notes__
        assert all(isinstance(n, str) and n for n in got)
        for fragment in notes:
            assert any(fragment in n for n in got), (fragment, got)
        if error is RuntimeError:
            # The failed check comes first; the short report still goes to standard error.
            assert got[0].startswith("failed check: ")
            assert f"morvane-core: assertion failed: {got[0].removeprefix('failed check: ')}" in capfd.readouterr().err


@pytest.mark.parametrize("method", [morvane.Graph.from_xml, morvane.read_graph_from_string])
def test_notes_reach_every_reader_of_a_kind(method):
    with pytest.raises(RuntimeError) as info:
        method(CASES["graph edge counted from 0"][0][1], "e")
    assert info.value.__notes__[-1].startswith("EDGE at line 5, column 5: ")


def test_missing_file_has_no_note(tmp_path):
    with pytest.raises(OSError) as info:
        morvane.read_graph_from_file(str(tmp_path / "absent.xml"), "e")
    assert str(info.value).startswith("I/O error: ")
    assert not hasattr(info.value, "__notes__")


def test_long_values_are_shortened_in_notes():
    value = "é" * 60
    text = entry("GRAPH", 'vertices="1"', f'<EDGE source="{value}" target="1"/>')
    with pytest.raises(ValueError) as info:
        morvane.read_graph_from_string(text, "e")
    (note,) = info.value.__notes__
    assert f'source="{"é" * 40}..." at line 3, column 11' in note


def test_a_failed_read_leaves_nothing_behind():
    bad = CASES["graph self loop"][0][1]
    for _ in range(3):
        with pytest.raises(RuntimeError) as info:
            morvane.read_graph_from_string(bad, "e")
        assert len(info.value.__notes__) == 2
    good = entry("GRAPH", 'vertices="3"', '<EDGE source="1" target="2"/>')
    assert morvane.read_graph_from_string(good, "e").num_bonds == 1


def test_missing_entry_note_stays_short_among_many_names():
    count = 200_000
    text = "<LATTICES>" + "".join(f'<GRAPH name="graph number {i}"/>' for i in range(count)) + "</LATTICES>"
    with pytest.raises(ValueError) as info:
        morvane.read_graph_from_string(text, "e")
    (note,) = info.value.__notes__
    listed = ", ".join(f'"graph number {i}"' for i in range(10))
    assert note == f"GRAPH entries in the document: {listed} and {count - 10} more"
