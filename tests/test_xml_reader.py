"""Reading lattice documents: the XML reader's refusals and their messages, the value syntaxes,
entry lookup, and the three entry readers' failures and edge cases."""

import math
import pathlib

import pytest

import morvane

PARSE = "XML parse error: "


def read_error(reader, text, name="x"):
    with pytest.raises(ValueError) as info:
        reader(text, name)
    return str(info.value)


def graph_doc(body, attributes='dimension="1"'):
    return f'<LATTICES><GRAPH name="x" {attributes}>{body}</GRAPH></LATTICES>'


def unitcell_doc(body, attributes='dimension="1"'):
    return f'<LATTICES><UNITCELL name="x" {attributes}>{body}</UNITCELL></LATTICES>'


def basis_doc(vectors, attributes=""):
    inner = "".join(f"<VECTOR>{v}</VECTOR>" for v in vectors)
    return f'<LATTICES><LATTICE name="x" {attributes}><BASIS>{inner}</BASIS></LATTICE></LATTICES>'


# ---------------------------------------------------------------------------------------------
# The XML reader: every message it can produce, with its position.

MESSAGES = [
    ('<a xmlns:xml="urn:x"/>', "'xml' namespace prefix mapped to wrong URI at 1:4"),
    ('<a xmlns:p="http://www.w3.org/XML/1998/namespace"/>',
     "the 'xml' namespace URI is used for not 'xml' prefix at 1:4"),
    ('<a xmlns="http://www.w3.org/XML/1998/namespace"/>',
     "the 'xml' namespace URI is used for not 'xml' prefix at 1:4"),
    ('<a xmlns:p="http://www.w3.org/2000/xmlns/"/>', "the 'xmlns' URI is used at 1:4, but it must not be declared"),
    ('<a xmlns="http://www.w3.org/2000/xmlns/"/>', "the 'xmlns' URI is used at 1:4, but it must not be declared"),
    ('<a xmlns:xmlns="urn:x"/>', "the 'xmlns' prefix is used at 1:4, but it must not be"),
    ("<xmlns:a/>", "the 'xmlns' prefix is used at 1:2, but it must not be"),
    ('<a xmlns:p="urn:x" xmlns:p="urn:y"/>', "namespace 'p' at 1:20 is already defined"),
    ("<p:a/>", "an unknown namespace prefix 'p' at 1:2"),
    ('<a p:b="1"/>', "an unknown namespace prefix 'p' at 1:4"),
    ('<a><b xmlns:p="urn:x"/><p:c/></a>', "an unknown namespace prefix 'p' at 1:25"),
    ("<a></b>", "expected 'a' tag, not 'b' at 1:6"),
    ('<p:a xmlns:p="urn:x"></a>', "expected 'p:a' tag, not 'a' at 1:24"),
    ("</a>", "unexpected close tag at 1:1"),
    ("<a/></a>", "unexpected close tag at 1:5"),
    ("<a>&nbsp;</a>", "unknown entity reference 'nbsp' at 1:4"),
    ('<a b="&x;"/>', "unknown entity reference 'x' at 1:7"),
    ("<a>&amp</a>", "malformed entity reference at 1:4"),
    ("<a>& </a>", "malformed entity reference at 1:4"),
    ("<a>&#;</a>", "malformed entity reference at 1:4"),
    ("<a>&#x;</a>", "malformed entity reference at 1:4"),
    ("<a>&#X41;</a>", "malformed entity reference at 1:4"),
    ("<a>&#99999999999;</a>", "malformed entity reference at 1:4"),
    ('<a b="<"/>', "unescaped '<' found at 1:7"),
    ('<a b="1" b="2"/>', "attribute 'b' at 1:10 is already defined"),
    ('<a xmlns:p="urn:x" xmlns:q="urn:x" p:b="1" q:b="2"/>', "attribute 'q:b' at 1:44 is already defined"),
    ('<a xmlns="urn:x" xmlns="urn:y"/>', "attribute 'xmlns' at 1:18 is already defined"),
    ('<a x="1" p:y="&lt;" xmlns:p="urn:p" x="2"/>', "attribute 'x' at 1:37 is already defined"),
    ('<a xmlns:p="urn:x" b="&amp;" xmlns:q="urn:x" p:b="1" c="2" q:b="3"/>',
     "attribute 'q:b' at 1:60 is already defined"),
    ('<a b="&amp;" c="2" b="1"/>', "attribute 'b' at 1:20 is already defined"),
    ("", "the document does not have a root node"),
    (" \n\t", "the document does not have a root node"),
    ("<!-- only a comment --><?pi only?>", "the document does not have a root node"),
    ("<a>", "the root node was opened but never closed"),
    ("<a><b></b>text", "the root node was opened but never closed"),
    ('<a/><?xml version="1.0"?>', "unexpected XML declaration at 1:5"),
    (' <?xml version="1.0"?><a/>', "unexpected XML declaration at 1:2"),
    ("<?XML version='1.0'?><a/>", "unexpected XML declaration at 1:1"),
    ("<a><?xMl data?></a>", "unexpected XML declaration at 1:4"),
    ("<!DOCTYPE a><a/>", "XML with DTD detected"),
    ('<?xml version="1.0"?>\n<!DOCTYPE a SYSTEM "a.dtd" [<!ENTITY e "x">]><a/>', "XML with DTD detected"),
    ("<!-- c --><!DOCTYPE a PUBLIC 'p' 's'><a/>", "XML with DTD detected"),
    ("<!DOCTYPE a SYSTEMS><a/>", "invalid ExternalID at 1:13"),
    ("<!DOCTYPE a PUBLIC 'p'><a/>", "invalid ExternalID at 1:13"),
    ("< a/>", "invalid name token at 1:2"),
    ("<1a/>", "invalid name token at 1:2"),
    ("<a:b:c/>", "invalid name token at 1:2"),
    ("<a:/>", "invalid name token at 1:2"),
    ("<:a/>", "invalid name token at 1:2"),
    ('<a b:="1"/>', "invalid name token at 1:4"),
    ("<a></>", "invalid name token at 1:6"),
    ("<a><?p:q?></a>", "invalid name token at 1:6"),
    ("<a>\x01</a>", "a non-XML character '\\u{1}' found at 1:4"),
    ("<a>\x00</a>", "a non-XML character '\\0' found at 1:4"),
    ("<a>\ufffe</a>", "a non-XML character '\\u{fffe}' found at 1:4"),
    ('<a b="\x1f"/>', "a non-XML character '\\u{1f}' found at 1:7"),
    ("<a><!-- \x0b --></a>", "a non-XML character '\\u{b}' found at 1:9"),
    ("<a><![CDATA[\uffff]]></a>", "a non-XML character '\\u{ffff}' found at 1:13"),
    ("<a>&#0;</a>", "a non-XML character '\\0' found at 1:4"),
    ("<a>&#x1F;</a>", "a non-XML character '\\u{1f}' found at 1:4"),
    ('<a b="&#xD800;"/>', "a non-XML character '\\u{d800}' found at 1:7"),
    ("<a>&#65534;</a>", "a non-XML character '\\u{fffe}' found at 1:4"),
    ('<a b"1"/>', "expected '=' not '\"' at 1:5"),
    ("<a/ >", "expected '>' not ' ' at 1:4"),
    ("<a></a b>", "expected '>' not 'b' at 1:8"),
    ('<?xml version="1.0" encoding="UTF 8"?><a/>', "expected '\"' not ' ' at 1:34"),
    ("<a b=1/>", "expected a quote not '1' at 1:6"),
    ('<a b="1"c="2"/>', "expected whitespace not 'c' at 1:9"),
    ('<a xmlns:p=""/>', "expected a namespace name not '\"' at 1:13"),
    ('<?xml version="1.x"?><a/>', "expected a digit not 'x' at 1:18"),
    ('<?xml version="1.0" standalone="true"?><a/>', "expected 'yes' or 'no' not 't' at 1:33"),
    ('<?xml version="1.0" encoding="8bit"?><a/>', "expected a letter not '8' at 1:31"),
    ("<?xml?><a/>", "expected 'version' at 1:6"),
    ('<?xml encoding="UTF-8"?><a/>', "expected 'version' at 1:7"),
    ('<?xml version="2.0"?><a/>', "expected '1.' at 1:16"),
    ('<?xml version="1.0"encoding="UTF-8"?><a/>', "expected '?>' at 1:20"),
    ('<?xml version="1.0" standalone="yes" encoding="UTF-8"?><a/>', "expected '?>' at 1:38"),
    ("<a><?pi?data?></a>", "expected '?>' at 1:8"),
    ("<a><!-x--></a>", "expected '<!--' at 1:4"),
    ("<a><![CDATA x]]></a>", "expected '<![CDATA[' at 1:4"),
    ("<a><!-- a -- b --></a>", "comment at 1:4 contains '--'"),
    ("<a><!-- a ---></a>", "comment at 1:4 contains '--'"),
    ("<a>]]></a>", "']]>' at 1:4 is not allowed inside a character data"),
    ("<a>x]]]></a>", "']]>' at 1:6 is not allowed inside a character data"),
    ("text<a/>", "unknown token at 1:1"),
    ("<a/>text", "unknown token at 1:5"),
    ("<a/><b/>", "unknown token at 1:5"),
    ("<![CDATA[x]]><a/>", "unknown token at 1:1"),
    ("<a><!ELEMENT a ANY></a>", "unknown token at 1:4"),
    ("<a", "unexpected end of stream"),
    ('<a b="1', "unexpected end of stream"),
    ("<a><!-- c", "unexpected end of stream"),
    ("<a><![CDATA[x", "unexpected end of stream"),
    ("<a><?pi x", "unexpected end of stream"),
    ("<a>&am", "unexpected end of stream"),
    ("<a></a", "unexpected end of stream"),
    ("<?xml version='1.0'", "unexpected end of stream"),
]


@pytest.mark.parametrize("text, message", MESSAGES)
def test_reader_message(text, message):
    for reader in (morvane.read_graph_from_string, morvane.read_unitcell_from_string,
                   morvane.read_basis_from_string):
        assert read_error(reader, text) == PARSE + message


def test_unique_namespace_limit():
    declarations = " ".join(f'xmlns:p{i}="urn:x"' for i in range(65537))
    text = f"<LATTICES {declarations}/>"
    assert read_error(morvane.read_graph_from_string, text) == PARSE + "more than 2^16 unique namespaces were parsed"
    # The same prefix and name declared again and again is one namespace.
    nested = '<a xmlns:p="urn:x">' * 70000 + "</a>" * 70000
    assert read_error(morvane.read_graph_from_string, nested) == "invalid XML format: root element must be LATTICES"


POSITIONS = [
    # Lines end at LF, CR LF and a lone CR; columns count characters, not bytes.
    ("<a>\n<b>\n  </c>", "expected 'b' tag, not 'c' at 3:5"),
    ("<a>\r\n<b>\r\n  </c>", "expected 'b' tag, not 'c' at 3:5"),
    ("<a>\r<b>\r  </c>", "expected 'b' tag, not 'c' at 3:5"),
    ("<a>\u00e9\u20ac\U0001F600</b>", "expected 'a' tag, not 'b' at 1:9"),
    ("<\u00e9t\u00e9 \u00e9=''/><x", "unknown token at 1:12"),
    ("\ufeff<a></b>", "expected 'a' tag, not 'b' at 1:6"),
]


@pytest.mark.parametrize("text, message", POSITIONS)
def test_positions(text, message):
    assert read_error(morvane.read_graph_from_string, text) == PARSE + message


WELL_FORMED = [
    '<?xml version="1.0"?><LATTICES/>',
    "<?xml version='1.0' encoding='UTF-8' standalone='no' ?><LATTICES/>",
    '<?xml version="1.0" encoding="ISO-8859-1"?><LATTICES/>',  # the text is UTF-8 whatever it says
    '<?xml version="1.1"?><LATTICES/>',
    "\ufeff<?xml version='1.0'?><LATTICES/>",
    "\ufeff<LATTICES/>",
    "<!-- a - b --><?pi x?><LATTICES><!----><?xml-stylesheet href='a'?></LATTICES><!-- end -->\n",
    '<LATTICES xmlns="urn:a" xmlns:p="urn:b" p:x="1" x="2"><p:y xmlns:p="urn:c"/></LATTICES>',
    '<LATTICES xmlns="urn:a"><y xmlns=""/></LATTICES>',
    '<LATTICES xmlns:xml="http://www.w3.org/XML/1998/namespace" xml:lang="en"/>',
    '<LATTICES xmlns:p="urn:a" xmlns:q="urn:b" p:x="1" q:x="2" x="3"/>',
    '<p:LATTICES xmlns:p="urn:a" a="1"></p:LATTICES >',
    "<LATTICES>]] ]> &lt;&gt;&amp;&apos;&quot;&#x10FFFF;&#65533;<![CDATA[<&]]]></LATTICES>",
    "<LATTICES a='\"' b=\"'\" c='>'/>",
    "<\u00e9l\u00e9ment\u00b7x \u0300a=''/>".replace("\u0300a", "a\u0300"),
    "<_.-a\u3001/>",
    "<LATTICES\n\tx\r\n=\r'1'\n/>",
]


@pytest.mark.parametrize("text", WELL_FORMED)
def test_well_formed_documents_are_accepted(text):
    message = read_error(morvane.read_graph_from_string, text)
    assert message in ("lattice entry not found: x", "invalid XML format: root element must be LATTICES")


def test_deep_nesting_does_not_exhaust_the_stack():
    depth = 1_000_000
    text = "<LATTICES>" + "<a>" * depth + "</a>" * depth + "</LATTICES>"
    assert read_error(morvane.read_graph_from_string, text) == "lattice entry not found: x"
    assert read_error(morvane.read_graph_from_string, text[:-11]) == PARSE + "the root node was opened but never closed"


def test_whole_document_is_checked_after_the_entry():
    text = graph_doc('<VERTEX><COORDINATE>1</COORDINATE></VERTEX>') + "<!-- -- -->"
    assert read_error(morvane.read_graph_from_string, text).startswith(PARSE + "comment at 1:")


# ---------------------------------------------------------------------------------------------
# Attribute values and element text as the entries see them.

NAMES = [
    # (name attribute as written, name that finds the entry)
    ("a\nb", "a b"),
    ("a\tb", "a b"),
    ("a\rb", "a b"),
    ("a\r\nb", "a b"),       # one line end, one space
    ("a\n\nb", "a  b"),
    ("a&#10;b", "a\nb"),     # a reference stays the character it names
    ("a&#13;&#9;b", "a\r\tb"),
    ("a&amp;b&lt;&gt;&quot;&apos;", "a&b<>\"'"),
    ("&#x20AC;&#8364;", "\u20ac\u20ac"),
    ("", ""),
    (" padded ", " padded "),
]


@pytest.mark.parametrize("written, wanted", NAMES)
def test_entry_name_is_normalised(written, wanted):
    text = f'<LATTICES><GRAPH name="{written}" vertices="1"/></LATTICES>'
    assert morvane.read_graph_from_string(text, wanted).num_sites == 1
    if wanted != wanted.replace("\n", " "):
        assert read_error(morvane.read_graph_from_string, text, wanted.replace("\n", " ")).startswith(
            "lattice entry not found")


TEXTS = [
    # (VECTOR content, the numbers read)
    ("1 2", [1.0, 2.0]),
    ("1 2<!-- c -->3", [1.0, 2.0]),
    ("<!-- c -->1 2", []),
    ("<?pi?>1 2", []),
    ("<b/>1 2", []),
    ("1<b>7</b> 2", [1.0]),
    ("1<![CDATA[2 3]]>4", [12.0, 34.0]),
    ("<![CDATA[5]]>", [5.0]),
    ("&#x31;&#50; 3", [12.0, 3.0]),
    ("1&#10;2", [1.0, 2.0]),
    ("1\r\n2\r3", [1.0, 2.0, 3.0]),
    ("\t1\n2 ", [1.0, 2.0]),
    ("\n  1\t\t2\n", [1.0, 2.0]),
    ("\r\n1 2\r\n", [1.0, 2.0]),
]


@pytest.mark.parametrize("gap", ["", " ", "\n    ", "\r\n\t", "\r", "\t\r\n", "<!-- -->\n ", " ]] ", "&#32;"])
def test_text_between_elements_is_not_taken(gap):
    # Text between the entry's elements is no value, and the lines it ends count for positions.
    prefix = '<LATTICES><GRAPH name="x" dimension="2">'
    body = f"{gap}<VERTEX>{gap}<COORDINATE>4 5</COORDINATE>{gap}</VERTEX>{gap}<VERTEX><COORDINATE>6 7</COORDINATE></VERTEX>{gap}"
    g = morvane.read_graph_from_string(prefix + body + "</GRAPH></LATTICES>", "x")
    assert g.coordinates_list() == [[4.0, 5.0], [6.0, 7.0]]
    text = prefix + body
    line = 1 + text.count("\n") + text.count("\r") - text.count("\r\n")
    column = len(text) - max(text.rfind("\n"), text.rfind("\r"))
    assert read_error(morvane.read_graph_from_string, text + "</b>") == \
        PARSE + f"expected 'GRAPH' tag, not 'b' at {line}:{column + 2}"


@pytest.mark.parametrize("content, numbers", TEXTS)
def test_element_text(content, numbers):
    d = len(numbers) or 2
    text = graph_doc(f"<VERTEX><COORDINATE>{content}</COORDINATE></VERTEX>", f'dimension="{d}"')
    if numbers:
        assert morvane.read_graph_from_string(text, "x").coordinate(0) == numbers
    else:
        assert read_error(morvane.read_graph_from_string, text) == \
            "dimension mismatch: site coordinate dimension mismatch"


# ---------------------------------------------------------------------------------------------
# Value syntaxes.

FLOATS = [
    ("0", 0.0), ("-0", -0.0), ("+1", 1.0), (".5", 0.5), ("5.", 5.0), ("-.5e1", -5.0), ("1E3", 1000.0),
    ("1e+3", 1000.0), ("1e-3", 0.001), ("007.50", 7.5), ("0.1", 0.1), ("1e400", math.inf),
    ("-1e400", -math.inf), ("1e-400", 0.0), ("-1e-400", -0.0), ("0.00001e310", 1e305),
    ("100000e-329", 1e-324), ("1" + "0" * 400, math.inf), ("0." + "0" * 400 + "1", 0.0),
    ("4.9406564584124654e-324", 5e-324), ("2.4703282292062328e-324", 5e-324),
    ("2.4703282292062327e-324", 0.0), ("1.7976931348623158e308", 1.7976931348623157e308),
    ("1.7976931348623159e308", math.inf), ("9007199254740993", 9007199254740992.0),
    ("1e99999999999999999999", math.inf), ("1e-99999999999999999999", 0.0),
    ("inf", math.inf), ("INF", math.inf), ("+Infinity", math.inf), ("-iNfInItY", -math.inf),
    ("nan", math.nan), ("NaN", math.nan), ("-nan", math.nan),
    ("", None), ("+", None), ("-", None), (".", None), ("e5", None), ("1e", None), ("1e+", None),
    ("1.2.3", None), ("1,5", None), ("0x10", None), ("1_000", None), ("--1", None), ("+-1", None),
    ("infin", None), ("nan(1)", None), ("1d0", None), ("١", None), ("1f", None), ("in f", None),
    # Whole numbers of up to eight digits are read as integers; nine and more go the decimal way.
    ("12345678", 12345678.0), ("-00000000", -0.0), ("+99999999", 99999999.0), ("-7", -7.0),
    ("123456789", 123456789.0), ("-000000001", -1.0), ("1234567/", None), ("1234:", None), ("1/", None),
    ("+-7", None), ("12345678 ", 12345678.0),
]


@pytest.mark.parametrize("token, value", FLOATS)
def test_float_token(token, value):
    text = graph_doc(f"<VERTEX><COORDINATE>{token}</COORDINATE></VERTEX>")
    if token == "":
        assert read_error(morvane.read_graph_from_string, text) == \
            "dimension mismatch: site coordinate dimension mismatch"
        return
    if token == "in f":
        assert read_error(morvane.read_graph_from_string, text) == "invalid XML format: invalid numeric value"
        return
    if value is None:
        assert read_error(morvane.read_graph_from_string, text) == "invalid XML format: invalid numeric value"
        return
    got = morvane.read_graph_from_string(text, "x").coordinate(0)[0]
    if math.isnan(value):
        assert math.isnan(got)
    else:
        assert got == value and math.copysign(1.0, got) == math.copysign(1.0, value)


INTEGERS = [
    ("0", 0), ("+1", 1), ("-2", -2), ("-0", 0), ("0007", 7), ("9223372036854775807", 9223372036854775807),
    ("-9223372036854775808", -9223372036854775808), ("9223372036854775808", None),
    ("-9223372036854775809", None), ("99999999999999999999999", None), ("1.0", None), ("1e3", None),
    ("+", None), ("-", None), ("0x1", None), ("1_0", None), ("--1", None), ("\u0661", None),
]


@pytest.mark.parametrize("token, value", INTEGERS)
def test_integer_token(token, value):
    text = unitcell_doc(f'<VERTEX/><EDGE><SOURCE vertex="1"/><TARGET vertex="1" offset="{token}"/></EDGE>')
    if value is None:
        assert read_error(morvane.read_unitcell_from_string, text) == "invalid XML format: invalid numeric value"
    else:
        assert morvane.read_unitcell_from_string(text, "x").bond_offset(0) == [value]


def test_offset_difference_wraps():
    text = unitcell_doc('<VERTEX/><EDGE><SOURCE vertex="1" offset="1"/>'
                        '<TARGET vertex="1" offset="-9223372036854775808"/></EDGE>')
    assert morvane.read_unitcell_from_string(text, "x").bond_offset(0) == [9223372036854775807]


TYPES = [
    ("7", 7), ("+7", 7), ("-7", -7), ("0", 0), ("2147483647", 2147483647), ("-2147483648", -2147483648),
    ("2147483648", 0), ("-2147483649", 0), ("", 0), ("abc", 0), (" 1", 0), ("1 ", 0), ("1.0", 0),
    ("+", 0), ("0x7", 0), ("00000000000000000000005", 5),
]


@pytest.mark.parametrize("token, value", TYPES)
def test_type_value(token, value):
    text = graph_doc(f'<VERTEX type="{token}"/><VERTEX/><EDGE source="1" target="2" type="{token}"/>',
                     'vertices="2"')
    g = morvane.read_graph_from_string(text, "x")
    assert g.site_type(0) == value and g.bond_type(0) == value and g.site_type(1) == 0


UNSIGNED = [
    ("1", 1), ("+3", 3), ("007", 7), ("18446744073709551615", 18446744073709551615),
    ("18446744073709551616", None), ("-0", None), ("-1", None), ("", None), ("+", None), (" 1", None),
    ("1 ", None), ("1.0", None), ("0x1", None), ("\uff11", None),
]


@pytest.mark.parametrize("token, value", UNSIGNED)
def test_unsigned_in_vertices_and_dimension(token, value):
    # A malformed count is no count; a malformed dimension is no dimension.
    text = graph_doc("", f'vertices="{token}" dimension="{token}"')
    if value is None:
        g = morvane.read_graph_from_string(text, "x")
        assert (g.dimension, g.num_sites) == (0, 0)
    elif value < 10:
        g = morvane.read_graph_from_string(text, "x")
        assert (g.dimension, g.num_sites) == (value, value)


@pytest.mark.parametrize("token, value", UNSIGNED)
def test_unsigned_in_vertex_numbers(token, value):
    graph = graph_doc(f'<EDGE source="{token}" target="{token}"/>', 'vertices="9"')
    cell = unitcell_doc(f'<VERTEX/><EDGE><SOURCE vertex="{token}"/><TARGET vertex="1"/></EDGE>')
    if value is None:
        assert read_error(morvane.read_graph_from_string, graph) == "invalid XML format: source"
        assert read_error(morvane.read_unitcell_from_string, cell) == "invalid XML format: invalid vertex"
    else:
        # Well-formed: the model decides (self loop in the graph, range in the cell).
        with pytest.raises(RuntimeError, match="morvane-core panicked"):
            morvane.read_graph_from_string(graph, "x")
        if value == 1:
            assert morvane.read_unitcell_from_string(cell, "x").num_bonds == 1
        else:
            with pytest.raises(RuntimeError, match="morvane-core panicked"):
                morvane.read_unitcell_from_string(cell, "x")


@pytest.mark.parametrize("length", range(1, 21))
def test_vertex_numbers_and_types_of_every_length(length):
    # Up to eight digits are read as one word, longer runs digit by digit; leading zeros count.
    zeros = "0" * (length - 1)
    digits = "9876543210"[:length] if length <= 9 else zeros + "7"
    g = read_graph(f'<EDGE source="{zeros}2" target="+{zeros}1" type="{digits}"/>', 'vertices="2"')
    assert g.edges_list() == [[1, 0]] and g.bond_types_list() == [int(digits) if length <= 9 else 7]


@pytest.mark.parametrize("length", range(1, 10))
@pytest.mark.parametrize("bad", ["/", ":", " ", "a", "\u00e9", "\t", "&#x2F;"])
def test_a_non_digit_anywhere_in_a_vertex_number(length, bad):
    for at in range(length):
        token = "1" * at + bad + "1" * (length - at - 1)
        text = graph_doc(f'<EDGE source="1" target="{token}"/>', 'vertices="2"')
        assert read_error(morvane.read_graph_from_string, text) == "invalid XML format: target"


PLAIN_AMONG_RARE = [
    # (EDGE, its ends, its type): plain attributes next to declarations, prefixed names and values
    # with references or white space to normalise.
    ('<EDGE source="1" target="2" type="3"/>', [0, 1], 3),
    ('<EDGE type="3" target="2" source="1"/>', [0, 1], 3),
    ('<EDGE xmlns:p="urn:p" p:type="7" source="1" target="2" type="3"/>', [0, 1], 3),
    ('<EDGE source="&#49;" p:source="2" target="0&#50;" xmlns:p="urn:p" type="&#51;"/>', [0, 1], 3),
    ('<EDGE source="1" p:x="&lt;" xmlns:p="urn:p" target="2" type="\t3"/>', [0, 1], 0),
    ('<EDGE source="2" target="1" type="-&#51;" xmlns="urn:d"/>', [1, 0], -3),
    ("<EDGE source = '2'\n target\r\n=\t'1' type='4'/>", [1, 0], 4),
]


@pytest.mark.parametrize("edge, ends, type_", PLAIN_AMONG_RARE)
def test_plain_attributes_among_prefixed_and_normalised_ones(edge, ends, type_):
    g = read_graph(edge, 'vertices="2"')
    assert g.edges_list() == [ends] and g.bond_types_list() == [type_]


SEPARATORS = ["\t", "\n", "\r", " ", "\u0085", "\u00a0", "\u1680", "\u2000", "\u2005", "\u200a", "\u2028",
              "\u2029", "\u202f", "\u205f", "\u3000", "&#x85;", "&#xA0;", " \u3000\t", "&#13;&#10;"]
NOT_SEPARATORS = ["\u200b", "\u180e", "\ufeff", "\u2060", ",", ";", "_", "&#x200B;"]


@pytest.mark.parametrize("separator", SEPARATORS)
def test_list_separators(separator):
    text = graph_doc(f"<VERTEX><COORDINATE>{separator}1{separator}2{separator}</COORDINATE></VERTEX>",
                     'dimension="2"')
    assert morvane.read_graph_from_string(text, "x").coordinate(0) == [1.0, 2.0]


@pytest.mark.parametrize("separator", NOT_SEPARATORS)
def test_characters_that_do_not_separate(separator):
    text = graph_doc(f"<VERTEX><COORDINATE>1{separator}2</COORDINATE></VERTEX>", 'dimension="2"')
    assert read_error(morvane.read_graph_from_string, text) == "invalid XML format: invalid numeric value"


def test_empty_and_blank_lists():
    for content in ("", " ", "\n\t\u3000 "):
        text = unitcell_doc(f"<VERTEX><COORDINATE>{content}</COORDINATE></VERTEX>", 'dimension="0"')
        assert morvane.read_unitcell_from_string(text, "x").num_sites == 1


# ---------------------------------------------------------------------------------------------
# Entry lookup.

LOOKUP = [
    # (document, requested name, expected: number of sites of the graph read, or error text)
    ('<LATTICE><GRAPH name="x" vertices="1"/></LATTICE>', "x",
     "invalid XML format: root element must be LATTICES"),
    ('<GRAPH name="x" vertices="1"/>', "x", "invalid XML format: root element must be LATTICES"),
    ('<lattices><GRAPH name="x" vertices="1"/></lattices>', "x", "invalid XML format: root element must be LATTICES"),
    ('<m:LATTICES xmlns:m="urn:m"><GRAPH name="x" vertices="1"/></m:LATTICES>', "x", 1),
    ('<LATTICES xmlns="urn:m"><m:GRAPH xmlns:m="urn:n" name="x" vertices="1"/></LATTICES>', "x", 1),
    ('<LATTICES><GRAPH name="x" vertices="1"/><GRAPH name="x" vertices="2"/></LATTICES>', "x", 1),
    ('<LATTICES><LATTICE name="x"/><UNITCELL name="x"/><GRAPH name="x" vertices="2"/></LATTICES>', "x", 2),
    ('<LATTICES><LATTICE name="x"/></LATTICES>', "x", "lattice entry not found: x"),
    ('<LATTICES><a><GRAPH name="x" vertices="1"/></a></LATTICES>', "x", "lattice entry not found: x"),
    ('<LATTICES><GRAPH vertices="1"/><GRAPH name="x" vertices="3"/></LATTICES>', "x", 3),
    ('<LATTICES xmlns:p="urn:p"><GRAPH p:name="x" vertices="1"/></LATTICES>', "x", "lattice entry not found: x"),
    ('<LATTICES><GRAPH NAME="x" vertices="1"/></LATTICES>', "x", "lattice entry not found: x"),
    ('<LATTICES><graph name="x" vertices="1"/></LATTICES>', "x", "lattice entry not found: x"),
    ("<LATTICES/>", "x", "lattice entry not found: x"),
    ("<LATTICES>text only</LATTICES>", "", "lattice entry not found: "),
    ('<LATTICES><GRAPH name="x y" vertices="1"/></LATTICES>', "x y", 1),
    ('<LATTICES><GRAPH name="x y" vertices="1"/></LATTICES>', "x  y", "lattice entry not found: x  y"),
    ('<LATTICES><GRAPH name="X" vertices="1"/></LATTICES>', "x", "lattice entry not found: x"),
    ('<LATTICES><GRAPH name="\u00e9" vertices="1"/></LATTICES>', "e\u0301", "lattice entry not found: e\u0301"),
    ('<LATTICES><GRAPH name="" vertices="4"/></LATTICES>', "", 4),
]


@pytest.mark.parametrize("text, name, expected", LOOKUP)
def test_entry_lookup(text, name, expected):
    if isinstance(expected, int):
        assert morvane.read_graph_from_string(text, name).num_sites == expected
    else:
        assert read_error(morvane.read_graph_from_string, text, name) == expected


def test_lookup_failures_come_after_the_whole_document_is_checked():
    assert read_error(morvane.read_graph_from_string, "<LATTICE/><x") == PARSE + "unknown token at 1:11"
    assert read_error(morvane.read_graph_from_string, "<LATTICES/>&") == PARSE + "unknown token at 1:12"


# ---------------------------------------------------------------------------------------------
# The LATTICE (basis) reader.

BASIS_CASES = [
    (basis_doc(["1 0", "0 1"], 'dimension="2"'), [[1.0, 0.0], [0.0, 1.0]]),
    (basis_doc(["1 2", "3 4"]), [[1.0, 3.0], [2.0, 4.0]]),
    (basis_doc(["1 2", "3 4"], 'dimension="abc"'), [[1.0, 3.0], [2.0, 4.0]]),
    (basis_doc(["1 2", "3 4"], 'dimension="-2"'), [[1.0, 3.0], [2.0, 4.0]]),
    (basis_doc(["1 2", "3 4"], 'dimension="2.0"'), [[1.0, 3.0], [2.0, 4.0]]),
    (basis_doc(["2.5"]), [[2.5]]),
    (basis_doc(["nan"]), "nan"),
    (basis_doc(["1 0", "0 1"], 'dimension="3"'), "dimension mismatch: basis dimension mismatch"),
    (basis_doc([]), "dimension mismatch: basis dimension mismatch"),
    (basis_doc([], 'dimension="0"'), "dimension mismatch: basis dimension mismatch"),
    (basis_doc(["", ""], 'dimension="0"'), "dimension mismatch: basis dimension mismatch"),
    (basis_doc(["1 0 0", "0 1 0", "0 1"]), "dimension mismatch: basis dimension mismatch"),
    (basis_doc(["1 0 0", "0 1 0", "0 x"]), "invalid XML format: invalid numeric value"),
    (basis_doc(["x", "0 1 0"], 'dimension="7"'), "invalid XML format: invalid numeric value"),
    (basis_doc(["1 2"]), "dimension mismatch: basis dimension mismatch"),
    ('<LATTICES><LATTICE name="x"><VECTOR>1</VECTOR></LATTICE></LATTICES>', "invalid XML format: missing BASIS element"),
    ('<LATTICES><LATTICE name="x"><a><BASIS><VECTOR>1</VECTOR></BASIS></a></LATTICE></LATTICES>',
     "invalid XML format: missing BASIS element"),
    ('<LATTICES><LATTICE name="x"><BASIS/><BASIS><VECTOR>1</VECTOR></BASIS></LATTICE></LATTICES>',
     "dimension mismatch: basis dimension mismatch"),
    ('<LATTICES><LATTICE name="x"><BASIS><VECTOR>3</VECTOR></BASIS><BASIS><VECTOR>x</VECTOR></BASIS>'
     '</LATTICE></LATTICES>', [[3.0]]),
    ('<LATTICES><LATTICE name="x"><BASIS><VECTOR>3</VECTOR><b><VECTOR>x</VECTOR></b>'
     '<p:VECTOR xmlns:p="urn:p">4</p:VECTOR></BASIS></LATTICE></LATTICES>', "dimension mismatch: basis dimension mismatch"),
    ('<LATTICES><LATTICE name="x"><BASIS><VECTOR>3<b>x</b></VECTOR></BASIS></LATTICE></LATTICES>', [[3.0]]),
]


@pytest.mark.parametrize("text, expected", BASIS_CASES)
def test_basis_reader(text, expected):
    if expected == "nan":
        assert math.isnan(morvane.read_basis_from_string(text, "x").matrix_list()[0][0])
    elif isinstance(expected, str):
        assert read_error(morvane.read_basis_from_string, text) == expected
    else:
        assert morvane.read_basis_from_string(text, "x").matrix_list() == expected


# ---------------------------------------------------------------------------------------------
# The UNITCELL reader.

def edge(source="", target="", type_=None):
    t = f' type="{type_}"' if type_ is not None else ""
    return f"<EDGE{t}>{source}{target}</EDGE>"


UNITCELL_ERRORS = [
    ('<LATTICES><UNITCELL name="x"/></LATTICES>', "missing XML attribute: dimension"),
    ('<LATTICES><UNITCELL name="x" p:dimension="1" xmlns:p="urn:p"/></LATTICES>', "missing XML attribute: dimension"),
    (unitcell_doc("", 'dimension="-1"'), "invalid XML format: dimension"),
    (unitcell_doc("", 'dimension="2.5"'), "invalid XML format: dimension"),
    (unitcell_doc("", 'dimension=""'), "invalid XML format: dimension"),
    (unitcell_doc("<VERTEX><COORDINATE>0</COORDINATE><COORDINATE>0</COORDINATE></VERTEX>"),
     "invalid XML format: duplicated COORDINATE tag"),
    (unitcell_doc("<VERTEX><COORDINATE>x</COORDINATE><COORDINATE>0</COORDINATE></VERTEX>"),
     "invalid XML format: invalid numeric value"),
    (unitcell_doc("<VERTEX><COORDINATE>0 0</COORDINATE><COORDINATE>x</COORDINATE></VERTEX>"),
     "dimension mismatch: site coordinate dimension mismatch"),
    (unitcell_doc("<VERTEX><COORDINATE>0</COORDINATE><COORDINATE>x</COORDINATE></VERTEX>"),
     "invalid XML format: duplicated COORDINATE tag"),
    (unitcell_doc("<VERTEX><COORDINATE/></VERTEX>"), "dimension mismatch: site coordinate dimension mismatch"),
    (unitcell_doc("<VERTEX><COORDINATE>0</COORDINATE></VERTEX>", 'dimension="0"'),
     "dimension mismatch: site coordinate dimension mismatch"),
    (unitcell_doc("<VERTEX/><VERTEX/>", 'dimension="1" vertices="3"'),
     "dimension mismatch: inconsistent number of sites"),
    # Sites come first, whatever the order of the elements.
    (unitcell_doc(edge() + "<VERTEX><COORDINATE>x</COORDINATE></VERTEX>"), "invalid XML format: invalid numeric value"),
    (unitcell_doc(edge() + "<VERTEX/>", 'dimension="1" vertices="2"'),
     "dimension mismatch: inconsistent number of sites"),
    (unitcell_doc("<VERTEX/>" + edge(target='<TARGET vertex="1"/>')), "missing XML attribute: SOURCE"),
    (unitcell_doc("<VERTEX/>" + edge(source='<SOURCE vertex="1"/>')), "missing XML attribute: TARGET"),
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE/>', '<TARGET vertex="1"/>')), "missing XML attribute: vertex"),
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE vertex="1"/>', "<TARGET/>")), "missing XML attribute: vertex"),
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE vertex="-1"/>', "<TARGET/>")), "invalid XML format: invalid vertex"),
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE vertex=""/>', "")), "invalid XML format: invalid vertex"),
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE vertex="0"/>', "")), "invalid XML format: vertex is 1-based"),
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE vertex="1"/>', '<TARGET vertex="0"/>')),
     "invalid XML format: vertex is 1-based"),
    # The first SOURCE and TARGET are read before the offsets of any of them.
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE vertex="1" offset="x"/>', '<TARGET vertex="0"/>')),
     "invalid XML format: vertex is 1-based"),
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE vertex="1"/><SOURCE vertex="0"/>', '<TARGET vertex="1"/>')),
     "invalid XML format: SOURCE vertex is 1-based"),
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE vertex="1"/><SOURCE vertex="a"/>', '<TARGET vertex="1"/>')),
     "invalid XML format: invalid SOURCE vertex"),
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE vertex="1"/>', '<TARGET vertex="1"/><TARGET vertex="0"/>')),
     "invalid XML format: TARGET vertex is 1-based"),
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE vertex="1"/>', '<TARGET vertex="1"/><TARGET vertex="+"/>')),
     "invalid XML format: invalid TARGET vertex"),
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE vertex="1" offset="1 2"/>', '<TARGET vertex="1"/>')),
     "dimension mismatch: SOURCE offset dimension mismatch"),
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE vertex="1"/>', '<TARGET vertex="1" offset=""/>')),
     "dimension mismatch: TARGET offset dimension mismatch"),
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE vertex="1"/>', '<TARGET vertex="1" offset="1.5"/>')),
     "invalid XML format: invalid numeric value"),
    # SOURCE children are all checked before any TARGET child.
    (unitcell_doc("<VERTEX/>" + edge('<TARGET vertex="1" offset="1 1"/><SOURCE vertex="1" offset="x"/>')),
     "invalid XML format: invalid numeric value"),
    (unitcell_doc("<VERTEX/>" + edge('<TARGET vertex="1" offset="x"/><SOURCE vertex="1" offset="1 1"/>')),
     "dimension mismatch: SOURCE offset dimension mismatch"),
    # Bonds in order: the first bad EDGE is reported.
    (unitcell_doc("<VERTEX/>" + edge('<SOURCE vertex="1"/>', '<TARGET vertex="x"/>') + edge()),
     "invalid XML format: invalid vertex"),
]


@pytest.mark.parametrize("text, message", UNITCELL_ERRORS)
def test_unitcell_errors(text, message):
    assert read_error(morvane.read_unitcell_from_string, text) == message


def read_cell(body, attributes='dimension="2"'):
    return morvane.read_unitcell_from_string(unitcell_doc(body, attributes), "x")


def test_unitcell_sites():
    c = read_cell('<VERTEX type="5"/><VERTEX><COORDINATE>0.5 0.25</COORDINATE></VERTEX>', 'dimension="2" vertices="2"')
    assert [c.coordinate(i) for i in range(2)] == [[0.0, 0.0], [0.5, 0.25]]
    assert [c.site_type(i) for i in range(2)] == [5, 0]
    c = read_cell("", 'dimension="2" vertices="3"')
    assert c.num_sites == 3 and all(c.coordinate(i) == [0.0, 0.0] and c.site_type(i) == 0 for i in range(3))
    for vertices in ('vertices="0"', "", 'vertices="x"'):
        assert read_cell("<VERTEX/>" * 4, f'dimension="2" {vertices}').num_sites == 4
    c = read_cell("<VERTEX/><a><VERTEX/></a><p:VERTEX xmlns:p='urn:p'/>")
    assert c.num_sites == 2  # a prefixed element counts by its local name
    c = read_cell("<VERTEX><a><COORDINATE>x</COORDINATE></a></VERTEX>")
    assert c.coordinate(0) == [0.0, 0.0]
    c = read_cell("", 'dimension="0" vertices="2"')
    assert (c.dimension, c.num_sites) == (0, 2)


def test_unitcell_bonds():
    c = read_cell('<VERTEX/>'
                  + edge('<SOURCE vertex="1" offset="1 0"/>', '<TARGET vertex="1" offset="0 1"/>', 3)
                  + edge('<SOURCE vertex="1" offset="1 1"/>', '<TARGET vertex="1"/>')
                  + edge('<SOURCE vertex="1" offset="1 1"/><SOURCE vertex="5" offset="2 2"/><SOURCE/>',
                         '<TARGET vertex="1"/>')
                  + edge('<SOURCE vertex="1" offset="4 4"/><SOURCE offset="0 0"/>',
                         '<TARGET vertex="1" offset="9 9"/><TARGET vertex="7"/>'))
    assert [c.bond_offset(b) for b in range(4)] == [[-1, 1], [-1, -1], [-2, -2], [9, 9]]
    assert [c.bond_type(b) for b in range(4)] == [3, 0, 0, 0]
    # An EDGE before the VERTEX elements refers to the same sites.
    c = read_cell(edge('<SOURCE vertex="2"/>', '<TARGET vertex="1"/>') + "<VERTEX/><VERTEX/>")
    assert (c.bond_source(0), c.bond_target(0)) == (1, 0)
    c = read_cell(edge('<SOURCE vertex="1" offset="" />', '<TARGET vertex="1"/>') + "<VERTEX/>", 'dimension="0"')
    assert c.bond_offset(0) == []


MODEL_REFUSES_CELL = [
    "<VERTEX><COORDINATE>1 0</COORDINATE></VERTEX>",
    "<VERTEX><COORDINATE>-0.5 0</COORDINATE></VERTEX>",
    "<VERTEX><COORDINATE>nan 0</COORDINATE></VERTEX>",
    "<VERTEX/>" + edge('<SOURCE vertex="1"/>', '<TARGET vertex="2"/>'),
    # The bad bond comes before the malformed one.
    "<VERTEX/>" + edge('<SOURCE vertex="1"/>', '<TARGET vertex="2"/>') + edge(),
]


@pytest.mark.parametrize("body", MODEL_REFUSES_CELL)
def test_unitcell_values_refused_by_the_model(body):
    with pytest.raises(RuntimeError, match="morvane-core panicked"):
        read_cell(body)


# ---------------------------------------------------------------------------------------------
# The GRAPH reader.

GRAPH_ERRORS = [
    (graph_doc("<VERTEX/>", 'dimension="2"'), "invalid XML format: missing COORDINATE tag"),
    (graph_doc("<VERTEX><a><COORDINATE>1 2</COORDINATE></a></VERTEX>", 'dimension="2"'),
     "invalid XML format: missing COORDINATE tag"),
    (graph_doc("<VERTEX><COORDINATE>1 x</COORDINATE></VERTEX>", 'dimension="2"'),
     "invalid XML format: invalid numeric value"),
    (graph_doc("<VERTEX><COORDINATE>1</COORDINATE></VERTEX>", 'dimension="2"'),
     "dimension mismatch: site coordinate dimension mismatch"),
    (graph_doc("<VERTEX><COORDINATE/></VERTEX>", 'dimension="2"'),
     "dimension mismatch: site coordinate dimension mismatch"),
    (graph_doc("<VERTEX><COORDINATE><!-- c -->1 2</COORDINATE></VERTEX>", 'dimension="2"'),
     "dimension mismatch: site coordinate dimension mismatch"),
    (graph_doc("<VERTEX/>" * 3, 'vertices="2"'), "dimension mismatch: inconsistent number of sites"),
    # Sites come first, whatever the order of the elements.
    (graph_doc('<EDGE target="1"/><VERTEX/>', 'dimension="1"'), "invalid XML format: missing COORDINATE tag"),
    (graph_doc('<EDGE target="1"/><VERTEX/>', 'vertices="2"'), "dimension mismatch: inconsistent number of sites"),
    (graph_doc('<EDGE target="1"/>', 'vertices="2"'), "missing XML attribute: source"),
    (graph_doc('<EDGE source="1"/>', 'vertices="2"'), "missing XML attribute: target"),
    (graph_doc('<EDGE source="x" target="y"/>', 'vertices="2"'), "invalid XML format: source"),
    (graph_doc('<EDGE source="1" target="-2"/>', 'vertices="2"'), "invalid XML format: target"),
    (graph_doc('<EDGE source="x"/>', 'vertices="2"'), "invalid XML format: source"),
    (graph_doc('<EDGE p:source="1" target="2" xmlns:p="urn:p"/>', 'vertices="2"'), "missing XML attribute: source"),
    (graph_doc('<EDGE source="1" target="2"/><EDGE target="2"/><EDGE source="x"/>', 'vertices="2"'),
     "missing XML attribute: source"),
]


@pytest.mark.parametrize("text, message", GRAPH_ERRORS)
def test_graph_errors(text, message):
    assert read_error(morvane.read_graph_from_string, text) == message


def read_graph(body, attributes):
    return morvane.read_graph_from_string(graph_doc(body, attributes), "x")


def test_graph_reading():
    g = read_graph('<VERTEX type="2"><COORDINATE>x</COORDINATE></VERTEX><VERTEX/>', "")
    assert (g.dimension, g.num_sites, g.site_types_list()) == (0, 2, [2, 0])
    g = read_graph("<VERTEX><COORDINATE>1 2</COORDINATE><COORDINATE>x</COORDINATE></VERTEX>", 'dimension="2"')
    assert g.coordinates_list() == [[1.0, 2.0]]
    g = read_graph('<EDGE source="1" target="4" type="-1"/><EDGE source="2" target="3"/>',
                   'dimension="3" vertices="4"')
    assert g.coordinates_list() == [[0.0, 0.0, 0.0]] * 4 and g.site_types_list() == [0] * 4
    assert g.edges_list() == [[0, 3], [1, 2]] and g.bond_types_list() == [-1, 0]
    g = read_graph('<EDGE source="+2" target="1"/>', 'vertices="2"')
    assert g.edges_list() == [[1, 0]]
    g = read_graph("<VERTEX/>", 'dimension="3.0"')
    assert (g.dimension, g.num_sites) == (0, 1)
    g = read_graph("<VERTEX><COORDINATE>nan -inf 1e999</COORDINATE></VERTEX>", 'dimension="3"')
    x, y, z = g.coordinate(0)
    assert math.isnan(x) and y == -math.inf and z == math.inf
    g = read_graph("<VERTEX/><a><VERTEX/><EDGE source='1' target='1'/></a><!-- --><?p?>text", 'vertices="1"')
    assert (g.num_sites, g.num_bonds) == (1, 0)
    g = read_graph('<VERTEX/><VERTEX/><EDGE target="1" source="2" type="7"/><VERTEX/>', 'vertices="x"')
    assert (g.num_sites, g.edges_list(), g.bond_types_list()) == (3, [[1, 0]], [7])
    assert g.neighbor(0, 0) == 1 and g.neighbor(1, 0) == 0
    g = read_graph("", "")
    assert (g.dimension, g.num_sites, g.num_bonds) == (0, 0, 0)


MODEL_REFUSES_GRAPH = [
    ('<EDGE source="0" target="1"/>', 'vertices="2"'),
    ('<EDGE source="1" target="3"/>', 'vertices="2"'),
    ('<EDGE source="2" target="2"/>', 'vertices="2"'),
    ('<EDGE source="18446744073709551615" target="1"/>', 'vertices="2"'),
    # The bad bond comes before the malformed one.
    ('<EDGE source="1" target="1"/><EDGE source="x" target="1"/>', 'vertices="2"'),
]


@pytest.mark.parametrize("body, attributes", MODEL_REFUSES_GRAPH)
def test_graph_values_refused_by_the_model(body, attributes):
    with pytest.raises(RuntimeError, match="morvane-core panicked"):
        read_graph(body, attributes)


# ---------------------------------------------------------------------------------------------
# Absurd counts end in MemoryError, before any allocation; run under an address-space limit.

ABSURD = [
    ("read_graph_from_string", graph_doc("", 'vertices="1000000000000"')),
    ("read_graph_from_string", graph_doc("", 'vertices="18446744073709551615" dimension="18446744073709551615"')),
    ("read_graph_from_string", graph_doc("", 'vertices="1" dimension="1000000000000"')),
    ("read_unitcell_from_string", unitcell_doc("", 'dimension="0" vertices="1000000000000"')),
    ("read_unitcell_from_string", unitcell_doc("", 'dimension="1000000000000" vertices="1"')),
    ("read_unitcell_from_string", unitcell_doc("<VERTEX/>", 'dimension="1000000000000"')),
    ("read_unitcell_from_string",
     unitcell_doc("<VERTEX><COORDINATE>0</COORDINATE></VERTEX>", 'dimension="18446744073709551615"')),
]


@pytest.mark.parametrize("function, text", ABSURD)
def test_absurd_counts_raise_memory_error(function, text, run_in_subprocess):
    proc = run_in_subprocess(f"""
        import morvane
        try:
            morvane.{function}({text!r}, "x")
        except MemoryError as e:
            print("MemoryError", e)
        """, memory_limit=2 << 30)
    assert proc.stdout.startswith("MemoryError")
    assert "1000000000000" in proc.stdout or "18446744073709551615" in proc.stdout


def test_a_large_dimension_without_sites_costs_nothing():
    # A GRAPH vertex is not given d zeros: it needs a COORDINATE of d numbers.
    text = graph_doc("<VERTEX/>", 'dimension="1000000000000"')
    assert read_error(morvane.read_graph_from_string, text) == "invalid XML format: missing COORDINATE tag"
    text = graph_doc("<VERTEX><COORDINATE>1</COORDINATE></VERTEX>", 'dimension="1000000000000"')
    assert read_error(morvane.read_graph_from_string, text) == "dimension mismatch: site coordinate dimension mismatch"
    assert read_graph("", 'dimension="1000000000000"').dimension == 1000000000000


# ---------------------------------------------------------------------------------------------
# Inputs the fuzzer found: each must end in a value or an orderly exception. The first byte picks
# the reader (modulo 3: basis, unit cell, graph), the rest is the document, read for the entry "x".

FUZZ_REGRESSIONS = sorted((pathlib.Path(__file__).parent / "data" / "fuzz-regressions").glob("*"))


@pytest.mark.parametrize("path", FUZZ_REGRESSIONS, ids=[p.name for p in FUZZ_REGRESSIONS])
def test_fuzz_regression(path, run_in_subprocess):
    proc = run_in_subprocess(f"""
        import morvane
        data = open({str(path)!r}, "rb").read()
        reader = (morvane.read_basis_from_string, morvane.read_unitcell_from_string,
                  morvane.read_graph_from_string)[data[0] % 3]
        try:
            reader(data[1:].decode("utf-8", "replace"), "x")
            print("read")
        except (ValueError, RuntimeError, MemoryError) as e:
            print(type(e).__name__, e)
        """, memory_limit=4 << 30)
    assert proc.stdout.split()[0] in ("read", "ValueError", "RuntimeError", "MemoryError")
