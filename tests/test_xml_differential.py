"""Our reader against expat (the standard library's, with namespace processing): seeded mutations
of a valid lattice document must be refused by ours exactly when expat refuses them.

Left out, because XML 1.0 lets the two differ there:
- document type declarations: ours refuses every one ("XML with DTD detected"), expat reads them;
- encoding declarations: ours takes every text as UTF-8 whatever is declared, expat honours the
  declaration (and refuses encodings it does not know);
- XML declarations with a version other than 1.0: expat knows only 1.0, ours reads any 1.x as XML 1.0
  does since its fifth edition;
- namespace names holding whitespace: expat refuses a namespace name that holds its separator (a
  space here), which XML does not forbid;
- names with characters that only the fifth edition of XML 1.0 allows (expat keeps the older name
  classes): the document and the pieces inserted use only characters that both classify alike."""

import random
import re
import xml.parsers.expat

import pytest

import morvane

BASE = """<?xml version="1.0"?>
<!-- a lattice document -->
<LATTICES xmlns:m="urn:morvane:meta" xmlns="urn:default">
  <?process me?>
  <LATTICE name="square" dimension="2" m:note="a &amp; b">
    <BASIS><VECTOR>1 0</VECTOR><VECTOR>0 1</VECTOR></BASIS>
  </LATTICE>
  <UNITCELL name="x" dimension="2" vertices="1">
    <VERTEX type="0"><COORDINATE>0 0</COORDINATE></VERTEX>
    <EDGE type='1'><SOURCE vertex="1" offset="0 0"/><TARGET vertex="1" offset="1 0"/></EDGE>
  </UNITCELL>
  <GRAPH name="x" dimension="2" vertices="2">
    <VERTEX><COORDINATE><![CDATA[0 0]]></COORDINATE></VERTEX>
    <VERTEX type="&#45;1"><COORDINATE>1&#x20;0</COORDINATE></VERTEX>
    <EDGE source="1" target="2" type="0"/>
    <m:extra m:a="&lt;&gt;&quot;&apos;" b="éàü">text ]] &gt; </m:extra>
  </GRAPH>
</LATTICES>
"""

# Characters and pieces that matter to the grammar, to insert or to replace with.
PIECES = ["<", ">", "&", ";", '"', "'", "=", "/", "!", "?", "-", "]", "[", ":", " ", "\n", "\t", "\r", "x",
          "#", "1", "é", "\x01", "\x0b", "\ufffe", "\u00b7", "\u0300", ".", "xmlns", "xml", "m:", "&#0;",
          "&#x1F;", "&amp;", "&foo;", "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "</a>", "<a>", "<a/>",
          "xmlns:m=''", 'xmlns:n="urn:morvane:meta"', "n:", 'xmlns=""', " a='1'", " m:note='2'", "xmlns:xml",
          "é", " ", "x"]


def mutate(rng, text):
    for _ in range(1 if rng.random() < 0.8 else 2):
        i = rng.randrange(len(text) + 1)
        op = rng.randrange(5)
        if op == 0 and text:
            text = text[:i] + text[i + 1:]
        elif op == 1:
            text = text[:i] + rng.choice(PIECES) + text[i:]
        elif op == 2 and text:
            text = text[:i] + rng.choice(PIECES) + text[i + 1:]
        elif op == 3:
            text = text[:i] + text[i + rng.randrange(1, 12):]
        else:
            k = rng.randrange(len(text) + 1)
            text = text[:k] + text[i:i + rng.randrange(1, 40)] + text[k:]
    return text


def expat_refuses(text):
    parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")
    try:
        parser.Parse(text.encode("utf-8", "surrogatepass"), True)
    except xml.parsers.expat.ExpatError:
        return True
    return False


def ours_refuses(text):
    try:
        morvane.read_graph_from_string(text, "x")
    except ValueError as e:
        return str(e).startswith("XML parse error: ")
    except RuntimeError:
        pass
    return False


NAMESPACE_VALUE = re.compile(r"xmlns(?::[^\s=]*)?\s*=\s*(\"[^\"]*\"|'[^']*')")


def where_they_may_differ(text):
    if "<!DOCTYPE" in text:
        return True
    if any(re.search(r"\s|&#", m.group(1)) for m in NAMESPACE_VALUE.finditer(text)):
        return True
    declaration = re.match(r"\ufeff?<\?xml(?=[\s?])[^>]*", text)
    return bool(declaration and ("encoding" in declaration.group(0) or not re.search(
        r"version\s*=\s*(\"1\.0\"|'1\.0')", declaration.group(0))))


def documents(count=600, seed=20260915):
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        text = mutate(rng, BASE)
        if not where_they_may_differ(text):
            out.append(text)
    return out


def test_base_document_is_accepted_by_both():
    assert not expat_refuses(BASE)
    assert morvane.read_graph_from_string(BASE, "x").num_sites == 2


def test_mutations_are_refused_exactly_when_expat_refuses():
    docs = documents()
    disagreements = [(d, expat_refuses(d)) for d in docs if expat_refuses(d) != ours_refuses(d)]
    refused = sum(expat_refuses(d) for d in docs)
    # Both outcomes are well represented.
    assert 150 < refused < len(docs) - 100
    assert not disagreements, "\n\n".join(f"expat refuses: {r}\n{d!r}" for d, r in disagreements[:10])
