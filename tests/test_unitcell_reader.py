"""The UNITCELL reader: bonds read before their sites, site counts, and the storage a count sizes."""

import pytest

import morvane

PANIC = (RuntimeError, "morvane-core panicked")


def entry(attributes, *body):
    """LATTICES on line 1, the entry on line 2, one body element a line from line 3 (column 5)."""
    lines = ["<LATTICES>", f'  <UNITCELL name="e" {attributes}>', *("    " + b for b in body), "  </UNITCELL>",
             "</LATTICES>"]
    return "\n".join(lines)


def edge(source, target, offset=None, type_=0):
    o = f' offset="{offset}"' if offset is not None else ""
    t = f' type="{type_}"' if type_ else ""
    return f'<EDGE{t}><SOURCE vertex="{source}"/><TARGET vertex="{target}"{o}/></EDGE>'


def coordinate(text):
    return f"<VERTEX><COORDINATE>{text}</COORDINATE></VERTEX>"


def read(text):
    return morvane.read_unitcell_from_string(text, "e")


def bonds(cell):
    return [(cell.bond_source(b), cell.bond_target(b), cell.bond_type(b), cell.bond_offset(b))
            for b in range(cell.num_bonds)]


BONDS_IN_DOCUMENT_ORDER = {
    "all sites first": (
        entry('dimension="1"', "<VERTEX/>", "<VERTEX/>", edge(1, 2, 1, 1), edge(2, 1, -1, 2)),
        [(0, 1, 1, [1]), (1, 0, 2, [-1])]),
    "a bond before its site, and the sound bonds after it": (
        entry('dimension="1"', "<VERTEX/>", "<VERTEX/>", edge(1, 2, None, 1), edge(1, 3, 2, 2), "<VERTEX/>",
              edge(3, 1, None, 3), edge(2, 1, None, 4)),
        [(0, 1, 1, [0]), (0, 2, 2, [2]), (2, 0, 3, [0]), (1, 0, 4, [0])]),
    "every bond before every site": (
        entry('dimension="2"', edge(3, 1, "1 -1", 5), edge(1, 2), "<VERTEX/>", "<VERTEX/>", "<VERTEX/>"),
        [(2, 0, 5, [1, -1]), (0, 1, 0, [0, 0])]),
    "sites at the origin from the count": (
        entry('dimension="1" vertices="3"', edge(1, 3), edge(3, 2, 4)),
        [(0, 2, 0, [0]), (2, 1, 0, [4])]),
}


@pytest.mark.parametrize("text, expected", BONDS_IN_DOCUMENT_ORDER.values(), ids=BONDS_IN_DOCUMENT_ORDER.keys())
def test_bonds_join_in_document_order_wherever_their_sites_are(text, expected):
    assert bonds(read(text)) == expected


FAILURES = {
    # -- a bond read before the sites is refused once they are all known: the first such EDGE --
    "refused after its sites were read": (
        entry('dimension="1"', "<VERTEX/>", edge(1, 2), edge(2, 4), "<VERTEX/>", edge(1, 5)),
        PANIC, ["failed check: site index out of range",
                "EDGE at line 5, column 5: TARGET vertex 4, but the UNITCELL has 2 vertices"]),
    "an earlier bond reached further and is sound": (
        entry('dimension="1"', edge(1, 5), edge(6, 1), *["<VERTEX/>"] * 5),
        PANIC, ["EDGE at line 4, column 5: SOURCE vertex 6, but the UNITCELL has 5 vertices"]),
    "refused against the sites at the origin": (
        entry('dimension="1" vertices="3"', edge(1, 3), edge(4, 1)),
        PANIC, ["EDGE at line 4, column 5: SOURCE vertex 4, but the UNITCELL has 3 vertices"]),
    "refused against the count, sites listed after": (
        entry('dimension="1" vertices="2"', edge(1, 2), edge(3, 1), "<VERTEX/>", "<VERTEX/>"),
        PANIC, ["EDGE at line 4, column 5: SOURCE vertex 3, but the UNITCELL has 2 vertices"]),
    "a count the sites miss, bonds in range of it": (
        entry('dimension="1" vertices="3"', edge(1, 3), "<VERTEX/>"),
        (ValueError, "dimension mismatch: inconsistent number of sites"),
        ["UNITCELL at line 2, column 3: vertices is 3, but the entry holds 1 VERTEX element"]),
    "refused before a malformed EDGE": (
        entry('dimension="1"', edge(1, 5), edge("x", 1), "<VERTEX/>"),
        PANIC, ["EDGE at line 3, column 5: TARGET vertex 5, but the UNITCELL has 1 vertex"]),
    "malformed before a refused EDGE": (
        entry('dimension="1"', edge("x", 1), edge(1, 5), "<VERTEX/>"),
        (ValueError, "invalid XML format: invalid vertex"),
        ['SOURCE attribute vertex="x" at line 3, column 19: not a vertex number']),
    "a site error after the bonds wins": (
        entry('dimension="1"', edge(1, 5), coordinate("0.5 0.5")),
        (ValueError, "dimension mismatch: site coordinate dimension mismatch"),
        ["COORDINATE at line 4, column 13 holds 2 numbers; the UNITCELL has dimension 1"]),
    # -- sites past the count given are still checked, in order --
    "more VERTEX elements than the count": (
        entry('dimension="1" vertices="2"', *["<VERTEX/>"] * 4),
        (ValueError, "dimension mismatch: inconsistent number of sites"),
        ["UNITCELL at line 2, column 3: vertices is 2, but the entry holds 4 VERTEX elements"]),
    "fewer VERTEX elements than the count": (
        entry('dimension="1" vertices="5"', "<VERTEX/>", "<VERTEX/>"),
        (ValueError, "dimension mismatch: inconsistent number of sites"),
        ["UNITCELL at line 2, column 3: vertices is 5, but the entry holds 2 VERTEX elements"]),
    "malformed past the count": (
        entry('dimension="1" vertices="2"', "<VERTEX/>", "<VERTEX/>", coordinate("x")),
        (ValueError, "invalid XML format: invalid numeric value"), ['COORDINATE at line 5, column 13: "x" is not a number']),
    "out of range past the count": (
        entry('dimension="1" vertices="1"', "<VERTEX/>", coordinate("1.5"), coordinate("x")),
        PANIC, ["failed check: site coordinate out of range", 'COORDINATE at line 4, column 13: "1.5" is outside [0, 1)']),
    "out of range, then a second COORDINATE": (
        entry('dimension="1"', "<VERTEX><COORDINATE>2</COORDINATE><COORDINATE>0</COORDINATE></VERTEX>"),
        (ValueError, "invalid XML format: duplicated COORDINATE tag"),
        ["COORDINATE at line 3, column 39 is the second COORDINATE of its VERTEX"]),
    "out of range before a malformed VERTEX": (
        entry('dimension="2"', coordinate("0.5 0"), coordinate("0.5 -0"), coordinate("0 -1e-300"), coordinate("x")),
        PANIC, ['COORDINATE at line 5, column 13: "-1e-300" is outside [0, 1)']),
}


@pytest.mark.parametrize("case", FAILURES.values(), ids=FAILURES.keys())
def test_failures_say_which_element(case, capfd):
    text, (error, message), notes = case
    with pytest.raises(BaseException) as info:
        read(text)
    assert type(info.value) is error and str(info.value) == message
    got = info.value.__notes__
    for fragment in notes:
        assert any(fragment in n for n in got), (fragment, got)
    if error is RuntimeError:
        assert "morvane-core: assertion failed: " in capfd.readouterr().err


# 4096 components a site: 32 KiB each, against a budget of 64 MiB for these short texts.
WIDE = 'dimension="4096"'


def test_listed_sites_matching_their_count_are_sized_once():
    # Without the count the same sites would be charged as a growing array, three times over, and
    # refused (see test_limits); with it they take what they need.
    cell = read(entry(f'{WIDE} vertices="700"', "<VERTEX/>" * 700))
    assert (cell.num_sites, cell.dimension) == (700, 4096)
    assert cell.coordinate(699) == [0.0] * 4096


def test_sites_past_the_count_are_checked_but_not_kept():
    with pytest.raises(ValueError) as info:
        read(entry(f'{WIDE} vertices="2"', "<VERTEX/>" * 3000))
    assert str(info.value) == "dimension mismatch: inconsistent number of sites"
    assert "vertices is 2, but the entry holds 3000 VERTEX elements" in info.value.__notes__[0]


def test_a_count_the_text_cannot_hold_reserves_nothing(run_in_subprocess):
    # 2 * 10**6 sites of three coordinates (56 MB) fit the budget of a short text, but the text
    # lists two: nothing is set aside for the rest, not even address space.
    run_in_subprocess(f"""
        import morvane
        def peak():
            with open("/proc/self/status") as f:
                return next(int(line.split()[1]) for line in f if line.startswith("VmPeak:")) * 1024
        text = {entry('dimension="3" vertices="2000000"', "<VERTEX/>", "<VERTEX/>")!r}
        before = peak()
        try:
            morvane.read_unitcell_from_string(text, "e")
        except ValueError as e:
            assert str(e) == "dimension mismatch: inconsistent number of sites", e
        else:
            raise AssertionError("read")
        assert peak() - before < 16 << 20, peak() - before
    """)


# Offsets as our writer gives them are read in one pass; every other form takes the general
# reading, and both must agree.
OFFSETS = [
    ("0 0", [0, 0]), ("-1 2", [-1, 2]), ("12345678 -12345678", [12345678, -12345678]),
    ("123456789 -123456789", [123456789, -123456789]), ("00000000001 2", [1, 2]), ("-0 0", [0, 0]),
    ("+1 2", [1, 2]), ("1  2", [1, 2]), (" 1 2", [1, 2]), ("1 2 ", [1, 2]), ("\t1\n2\r", [1, 2]),
    ("1\u00a02", [1, 2]), ("1\u30002", [1, 2]), ("1\u00852", [1, 2]),
    ("9223372036854775807 -9223372036854775808", [9223372036854775807, -9223372036854775808]),
    ("9223372036854775808 0", '"9223372036854775808" is not an integer'), ("1 x", '"x" is not an integer'),
    ("- 1", '"-" is not an integer'), ("1-2", '"1-2" is not an integer'), ("1 2.0", '"2.0" is not an integer'),
    ("1", "1 number; the UNITCELL has dimension 2"), ("", "0 numbers; the UNITCELL has dimension 2"),
    ("1 2 3", "3 numbers; the UNITCELL has dimension 2"), ("1\u200b2", '"1\u200b2" is not an integer'),
]


@pytest.mark.parametrize("offset, expected", OFFSETS, ids=[repr(o) for o, _ in OFFSETS])
def test_offsets_in_every_form(offset, expected):
    text = entry('dimension="2"', "<VERTEX/>", edge(1, 1, offset))
    if isinstance(expected, list):
        assert bonds(read(text)) == [(0, 0, 0, expected)]
    else:
        with pytest.raises(ValueError) as info:
            read(text)
        assert info.value.__notes__[0].endswith(f": {expected}")


def many_bonds(count, padding=lambda b: ""):
    body = ["<VERTEX/>", "<VERTEX/>"]
    body += [padding(b) + edge(1 + b % 2, 2 - b % 2, b - count // 2, b % 3) for b in range(count)]
    return body, [(b % 2, 1 - b % 2, b % 3, [b - count // 2]) for b in range(count)]


@pytest.mark.parametrize("case", ["later bonds take less text", "later bonds take more text",
                                  "another entry after the cell"])
def test_bonds_read_whatever_the_text_after_the_first_thousands_says(case):
    # The room for the bonds to come is estimated from the text the first few thousand took;
    # an estimate too low or too high must not change what is read.
    if case == "later bonds take less text":
        body, expected = many_bonds(20000, lambda b: "<!--" + "x" * 200 + "-->" if b < 5000 else "")
    elif case == "later bonds take more text":
        body, expected = many_bonds(20000, lambda b: "<!--" + "x" * 200 + "-->" if b >= 5000 else "")
    else:
        body, expected = many_bonds(6000)
    text = entry('dimension="1"', *body)
    if case == "another entry after the cell":
        graph = "".join("<VERTEX/>" for _ in range(200000))
        text = text.replace("</LATTICES>", f'<GRAPH name="g">{graph}</GRAPH></LATTICES>')
    assert bonds(read(text)) == expected
