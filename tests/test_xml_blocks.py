"""The reader scans names, text, attribute values, comments, processing instructions and CDATA
sections many bytes at a time: a byte that ends a run must be found wherever it falls against the
blocks, and each scanned character still checked. Also the float and integer values read in one
pass, and the writer filling its result in place."""

import decimal
import math
import random
import struct
import sys

import pytest

import morvane

PARSE = "XML parse error: "
NOT_FOUND = "lattice entry not found: x"


def error(text):
    with pytest.raises(ValueError) as info:
        morvane.read_graph_from_string(text, "x")
    return str(info.value)


# Each context puts a run of `a` into a place that one scan reads, then the byte under test.
# (template, column of the run's first character)
CONTEXTS = {
    "text": ("<LATTICES>{}</LATTICES>", 11),
    "attribute": ('<LATTICES a="{}"></LATTICES>', 14),
    "comment": ("<LATTICES><!--{}--></LATTICES>", 15),
    "pi": ("<LATTICES><?p {}?></LATTICES>", 15),
    "cdata": ("<LATTICES><![CDATA[{}]]></LATTICES>", 20),
}

# Offsets that put the byte first, last and just past each block of 16 and 32 bytes.
OFFSETS = [0, 1, 14, 15, 16, 17, 30, 31, 32, 33, 47, 48, 63, 64, 65, 80]


@pytest.mark.parametrize("context", CONTEXTS)
@pytest.mark.parametrize("offset", OFFSETS)
@pytest.mark.parametrize("char, shown", [("\x01", "\\u{1}"), ("\x7f", None), ("\x1f", "\\u{1f}"), ("\ufffe", "\\u{fffe}")])
def test_a_character_is_checked_at_any_offset(context, offset, char, shown):
    template, column = CONTEXTS[context]
    text = template.format("a" * offset + char + "a" * 40)
    if shown is None:  # DEL is an XML character
        assert error(text) == NOT_FOUND
    else:
        assert error(text) == f"{PARSE}a non-XML character '{shown}' found at 1:{column + offset}"


@pytest.mark.parametrize("context", CONTEXTS)
@pytest.mark.parametrize("offset", OFFSETS)
def test_multibyte_characters_pass_at_any_offset(context, offset):
    template, column = CONTEXTS[context]
    # Two, three and four bytes.
    run = "a" * offset + "é€😀" + "a" * 40
    assert error(template.format(run)) == NOT_FOUND
    # A character that is not an XML character right after one that is several bytes long.
    bad = template.format("a" * offset + "é\uffff" + "a" * 40)
    assert error(bad) == f"{PARSE}a non-XML character '\\u{{ffff}}' found at 1:{column + offset + 1}"


@pytest.mark.parametrize("offset", OFFSETS)
def test_stops_of_each_context_at_any_offset(offset):
    run = "a" * offset
    assert error(f'<LATTICES a="{run}<{"a" * 40}"/>') == f"{PARSE}unescaped '<' found at 1:{14 + offset}"
    assert error(f"<LATTICES>{run}]]>{'a' * 40}</LATTICES>") == \
        f"{PARSE}']]>' at 1:{11 + offset} is not allowed inside a character data"
    assert error(f"<LATTICES><!--{run}--{'a' * 40}--></LATTICES>") == f"{PARSE}comment at 1:11 contains '--'"
    assert error(f"<LATTICES>{run}&nope;{'a' * 40}</LATTICES>") == \
        f"{PARSE}unknown entity reference 'nope' at 1:{11 + offset}"
    # Characters that stop one context and not another pass where they do not stop.
    assert error(f"<LATTICES><!--{run}-?]>'\"{'a' * 40}--></LATTICES>") == NOT_FOUND
    assert error(f"<LATTICES><?p {run}?-]>{'a' * 40}?></LATTICES>") == NOT_FOUND
    assert error(f"<LATTICES><![CDATA[{run}]>]]]-?<&{'a' * 40}]]></LATTICES>") == NOT_FOUND
    assert error(f"<LATTICES a='{run}\"]>-?{'a' * 40}' b=\"{run}'>]\"/>") == NOT_FOUND


@pytest.mark.parametrize("offset", OFFSETS)
def test_values_and_text_are_normalised_at_any_offset(offset):
    # Tab, line feed and CR LF in an attribute value become one space each; references expand.
    name = "a" * offset + " " + "b" * 20 + "  c<"
    written = "a" * offset + "\t" + "b" * 20 + "\r\n\nc&lt;"
    text = (f'<LATTICES><GRAPH name="{written}" dimension="3"><VERTEX><COORDINATE>'
            f'{" " * offset}1&#32;2<![CDATA[\r\n]]>3{" " * offset}</COORDINATE></VERTEX></GRAPH></LATTICES>')
    graph = morvane.read_graph_from_string(text, name)
    assert graph.coordinate(0) == [1.0, 2.0, 3.0]


@pytest.mark.parametrize("length", [1, 2, 15, 16, 17, 31, 32, 33, 64, 65, 100])
def test_names_of_any_length(length):
    # Every kind of ASCII name character, at every place of a block.
    name = ("aZ_.-9" * 20)[: length - 1] + "e"
    assert error(f"<LATTICES><{name} {name}='1'></{name}></LATTICES>") == NOT_FOUND
    assert error(f"<LATTICES><{name}>\n</{name}  ></LATTICES>") == NOT_FOUND
    # An end tag whose name starts or ends like the open one's is still told apart.
    assert error(f"<LATTICES><{name}></{name}x></LATTICES>") == \
        f"{PARSE}expected '{name}' tag, not '{name}x' at 1:{15 + length}"
    if length > 1:
        assert error(f"<LATTICES><{name}></{name[:-1]}></LATTICES>") == \
            f"{PARSE}expected '{name}' tag, not '{name[:-1]}' at 1:{15 + length}"
    assert error(f"<LATTICES><{name}></{name}:x></LATTICES>") == \
        f"{PARSE}expected '{name}' tag, not '{name}:x' at 1:{15 + length}"
    assert error(f"<LATTICES><{name}></{name}é></LATTICES>") == \
        f"{PARSE}expected '{name}' tag, not '{name}é' at 1:{15 + length}"
    # Non-ASCII name characters and a prefix anywhere in a long name.
    wide = name + "é·" + name
    assert error(f"<LATTICES xmlns:p='urn:p'><p:{wide} p:{wide}='1'></p:{wide}></LATTICES>") == NOT_FOUND


@pytest.mark.parametrize("attributes, message", [
    ('ab="1" ab="2"', "attribute 'ab' at 1:18 is already defined"),
    ('a="1" b="2" a="3"', "attribute 'a' at 1:23 is already defined"),
    # Same length, first and last byte: told apart by their bytes.
    ('axb="1" ayb="2" azb="3"', None),
    ('abcdefghijklmnopqrstuvwxyz1="1" abcdefghijklmnopqrstuvwxyz2="2"', None),
    ('xmlns:p="urn:x" xmlns:q="urn:x" p:a="1" q:a="2"', "attribute 'q:a' at 1:51 is already defined"),
    ('xmlns:p="urn:x" xmlns:q="urn:y" p:a="1" q:a="2" a="3"', None),
])
def test_duplicate_attributes(attributes, message):
    text = f"<LATTICES {attributes}/>"
    assert error(text) == (NOT_FOUND if message is None else PARSE + message)


def test_many_attributes_are_checked_for_duplicates():
    names = [f"a{i}" for i in range(40)]
    text = "<LATTICES " + " ".join(f'{n}="1"' for n in names) + ' a7="2"/>'
    column = len("<LATTICES " + " ".join(f'{n}="1"' for n in names)) + 2
    assert error(text) == f"{PARSE}attribute 'a7' at 1:{column} is already defined"


@pytest.mark.parametrize("text, found", [
    # A default namespace leaves unprefixed names as they are.
    ('<LATTICES xmlns="urn:x"><GRAPH name="x" vertices="2"/></LATTICES>', True),
    ('<m:LATTICES xmlns:m="urn:m"><m:GRAPH name="x" vertices="2"/></m:LATTICES>', True),
    # A prefixed name attribute is not the entry's name.
    ('<LATTICES xmlns:m="urn:m"><GRAPH m:name="x" vertices="2"/></LATTICES>', False),
    # Declarations end with their element.
    ('<LATTICES><a xmlns:p="urn:p"/><GRAPH name="x" vertices="2"/></LATTICES>', True),
])
def test_namespaces(text, found):
    if found:
        assert morvane.read_graph_from_string(text, "x").num_sites == 2
    else:
        assert error(text) == NOT_FOUND
    assert error('<LATTICES><a xmlns:p="urn:p"/><p:b/></LATTICES>') == \
        f"{PARSE}an unknown namespace prefix 'p' at 1:32"


# ---------------------------------------------------------------------------------------------
# Values in one pass, against Python's own correctly rounded conversion.

def random_decimal(rng):
    sign = rng.choice(["", "", "-", "+"])
    whole = "".join(rng.choice("0123456789") for _ in range(rng.choice([0, 1, 1, 3, 17, 25])))
    fraction = "".join(rng.choice("0123456789") for _ in range(rng.choice([0, 1, 5, 17, 30])))
    if not whole and not fraction:
        whole = "0"
    body = whole + ("." + fraction if fraction or rng.random() < 0.3 else "")
    exponent = ""
    if rng.random() < 0.6:
        exponent = rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.choice([0, 1, 22, 300, 308, 309, 323, 324, 350]) + rng.randrange(5))
    return sign + body + exponent


def read_floats(tokens):
    body = "".join(f"<VERTEX><COORDINATE>{t}</COORDINATE></VERTEX>" for t in tokens)
    text = f'<LATTICES><GRAPH name="x" dimension="1">{body}</GRAPH></LATTICES>'
    return [row[0] for row in morvane.read_graph_from_string(text, "x").coordinates_list()]


def bits(x):
    return struct.pack("<d", x)


@pytest.mark.parametrize("seed", range(4))
def test_decimal_floats_read_as_python_reads_them(seed):
    rng = random.Random(seed)
    tokens = [random_decimal(rng) for _ in range(3000)]
    tokens += ["9007199254740993", "2.2250738585072011e-308", "2.2250738585072012e-308",
               "0.1" + "0" * 600 + "1", "1" * 400 + "e-400", "4.9e-324", "2.4703282292062328e-324"]
    got = read_floats(tokens)
    for token, value in zip(tokens, got):
        assert bits(value) == bits(float(token)), token


@pytest.mark.parametrize("seed", range(2))
def test_every_double_reads_back_from_its_shortest_text(seed):
    rng = random.Random(seed)
    values = [struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0] for _ in range(3000)]
    values = [v for v in values if math.isfinite(v)]
    tokens = [repr(v) for v in values]
    assert [bits(v) for v in read_floats(tokens)] == [bits(v) for v in values]


def near_halfway(rng):
    """Up to 19 significant digits at or next to the midpoint of two neighbouring doubles."""
    x = rng.random() * 10 ** rng.randrange(-3, 8)
    middle = (decimal.Decimal(x) + decimal.Decimal(math.nextafter(x, math.inf))) / 2
    with decimal.localcontext(decimal.Context(prec=rng.choice([15, 17, 18, 19]))) as context:
        v = +middle
        v = rng.choice([v, context.next_plus(v), context.next_minus(v)])
    return format(v, "f")


@pytest.mark.parametrize("seed", range(3))
def test_points_read_as_python_reads_them(seed):
    # Whole digits and digits after the point at every length around the limits of the one-pass
    # reading (eight and nineteen), others in them, and values next to the midpoints of doubles.
    rng = random.Random(seed)
    tokens = []
    for _ in range(4000):
        whole = "".join(rng.choice("0123456789") for _ in range(rng.randrange(0, 10)))
        fraction = "".join(rng.choice("0123456789") for _ in range(rng.randrange(1, 22)))
        token = rng.choice(["", "-", "+"]) + whole + "." + fraction
        if rng.random() < 0.1:
            i = rng.randrange(len(token))
            token = token[:i] + rng.choice("x.e-+ ") + token[i + 1:]
        tokens.append(token)
    tokens += [near_halfway(rng) for _ in range(2000)]
    tokens += ["0.9007199254740993", "9007199.254740993", "99999999.99999999999", "1.8446744073709551615",
               "18446744.073709551616", "0." + "0" * 19, "-0.0", "00000000.5", "0.30000000000000004"]
    for token in tokens:
        text = ('<LATTICES><GRAPH name="x" dimension="1"><VERTEX><COORDINATE>' + token +
                "</COORDINATE></VERTEX></GRAPH></LATTICES>")
        try:
            expected = float(token)
        except ValueError:
            with pytest.raises(ValueError):
                morvane.read_graph_from_string(text, "x")
            continue
        [[value]] = morvane.read_graph_from_string(text, "x").coordinates_list()
        assert bits(value) == bits(expected), token


@pytest.mark.parametrize("token", ["1e", "1e+", "+-1", "-+1", "1.5.", ".", "-.", "+.e1", "1e1.5", "0x1p3",
                                   "nan(1)", "infx", "1 e1", "١", "1e١", "+inf1"])
def test_malformed_floats(token):
    assert error(f'<LATTICES><GRAPH name="x" dimension="1"><VERTEX><COORDINATE>{token}</COORDINATE>'
                 "</VERTEX></GRAPH></LATTICES>") in ("invalid XML format: invalid numeric value",
                                                      "dimension mismatch: site coordinate dimension mismatch")


@pytest.mark.parametrize("written, value", [
    ("2", 1), ("02", 1), ("0" * 30 + "2", 1), ("+2", 1),
    ("18446744073709551615", None), ("018446744073709551616", None), ("99999999999999999999", None),
    ("184467440737095516150", None), ("1" + "0" * 19, None), ("2x", None), ("", None), ("+", None), ("-2", None),
])
def test_vertex_numbers(written, value):
    text = (f'<LATTICES><GRAPH name="x" vertices="2"><EDGE source="1" target="{written}"/>'
            "</GRAPH></LATTICES>")
    if value is not None:
        assert morvane.read_graph_from_string(text, "x").edges_list() == [[0, value]]
    else:
        with pytest.raises((ValueError, RuntimeError)):
            morvane.read_graph_from_string(text, "x")


# ---------------------------------------------------------------------------------------------
# The writer fills its str in place, growing it when the estimate falls short.

@pytest.mark.parametrize("name", ["square", "é", "😀" * 300, "a&b<c>\"d", ""])
def test_long_floats_outgrow_the_estimate(name):
    values = [1e300, -1e-300, 5e-324, 1.7976931348623157e308] * 50
    graph = morvane.Graph(1)
    for v in values:
        graph.add_site([v])
    text = morvane.write_graph_to_string(name, graph)
    assert text.isascii() == name.isascii()
    assert len(text) > 100 * 300
    # A str of the same kind and size as one decoded from the text's bytes: shrunk to the text,
    # ASCII where the text is. (Before reading it, which caches its UTF-8 form.)
    assert sys.getsizeof(text) == sys.getsizeof(text.encode("utf-8").decode("utf-8"))
    read = morvane.read_graph_from_string(text, name)
    assert [bits(row[0]) for row in read.coordinates_list()] == [bits(v) for v in values]
