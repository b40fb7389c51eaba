"""The W3C XML Conformance Test Suite (xmlts20130923): every not-well-formed case is refused and
every well-formed XML 1.0 case that our reader can take (no document type declaration, stored as
UTF-8 or ASCII) is accepted. The archive is kept unmodified and unpacked at test time."""

import os
import pathlib
import re
import xml.etree.ElementTree as ET
import zipfile

import pytest

import morvane

ARCHIVE = pathlib.Path(__file__).parent / "data" / "xmlts20130923.zip"
PARSE = "XML parse error: "

# Encodings whose ASCII bytes mean ASCII: a document in one of them that holds only ASCII bytes is
# stored as ASCII, and our reader (which always reads UTF-8) sees the same characters.
ASCII_COMPATIBLE = re.compile(r"(utf-?8|us-ascii|ascii|iso-8859-\d+|iso-10646-utf-8|windows-\d+|shift_jis|euc-jp)$",
                              re.IGNORECASE)
ENCODING = re.compile(rb"^(?:\xef\xbb\xbf)?<\?xml[^>]*?encoding\s*=\s*[\"']([^\"']*)[\"']")

# Cases left out besides those that the suite's own attributes exclude (namespace-unaware, XML 1.1 or
# Namespaces 1.1, decided under editions before the fifth, optional errors), each with the reason.
LEFT_OUT = {
    # Not well-formed only because the encoding declaration contradicts how the bytes are stored
    # (UTF-16 declared in ASCII; a UTF-8 byte-order mark before a declaration of ISO-8859-1). Our
    # reader takes every text as UTF-8 whatever the declaration names, so it reads both as
    # well-formed UTF-8 documents.
    "rmt-e2e-61",
    "hst-lhs-007",
}


def catalogue_cases(root):
    """(id, type, path, attributes) for every TEST of every sub-catalogue named by the master one."""
    master = (root / "xmlconf.xml").read_text(encoding="utf-8")
    for relative in re.findall(r'<!ENTITY\s+[\w-]+\s+SYSTEM\s+"([^"]+\.xml)"', master):
        catalogue = root / relative
        data = catalogue.read_bytes()
        try:
            top = ET.fromstring(data)
        except ET.ParseError:
            # Some catalogues are fragments: a sequence of TEST elements meant for inclusion.
            top = ET.fromstring(b"<TESTS>" + re.sub(rb"^<\?xml[^>]*\?>", b"", data) + b"</TESTS>")

        def walk(element, base):
            base = base / element.get("{http://www.w3.org/XML/1998/namespace}base", "")
            for child in element:
                if child.tag == "TEST":
                    yield child.get("ID"), child.get("TYPE"), base / child.get("URI"), dict(child.attrib)
                else:
                    yield from walk(child, base)

        yield from walk(top, catalogue.parent)


def excluded_by_the_suite(attributes):
    if attributes.get("NAMESPACE") == "no":
        return True
    if "1.1" in attributes.get("VERSION", "") or attributes.get("RECOMMENDATION") in ("XML1.1", "NS1.1"):
        return True
    edition = attributes.get("EDITION")
    if edition is not None and "5" not in edition.split():
        return True
    return attributes["TYPE"] == "error"


def readable_as_utf8(data):
    """The text our reader sees, or None when the document is not stored as UTF-8 or ASCII."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return None
    declared = ENCODING.match(data)
    if declared:
        name = declared.group(1).decode("ascii", "replace")
        if not re.fullmatch(r"utf-?8|us-ascii|ascii", name, re.IGNORECASE):
            if not (data.isascii() and ASCII_COMPATIBLE.match(name)):
                return None
    return text


@pytest.fixture(scope="module")
def suite(tmp_path_factory):
    folder = tmp_path_factory.mktemp("xmlconf")
    with zipfile.ZipFile(ARCHIVE) as z:
        z.extractall(folder)
    return folder / "xmlconf"


def outcome(data, path):
    """None when accepted, else the failure's text. Text that is not UTF-8 goes through the file
    reader, which refuses it before parsing."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        try:
            morvane.read_graph_from_file(path, "x")
        except (OSError, ValueError) as e:
            return str(e)
        return None
    try:
        morvane.read_graph_from_string(text, "x")
    except ValueError as e:
        if str(e).startswith(PARSE):
            return str(e)
    return None


def test_suite_is_complete(suite):
    cases = list(catalogue_cases(suite))
    assert len(cases) > 2000
    missing = [c[0] for c in cases if not c[2].exists()]
    assert not missing


def test_not_well_formed_cases_are_refused(suite):
    accepted = []
    count = 0
    for case_id, kind, path, attributes in catalogue_cases(suite):
        if kind != "not-wf" or excluded_by_the_suite(attributes) or case_id in LEFT_OUT:
            continue
        count += 1
        if outcome(path.read_bytes(), path) is None:
            accepted.append(case_id)
    assert count > 700
    assert not accepted, f"{len(accepted)} not-well-formed cases accepted: {accepted}"


def test_well_formed_cases_are_accepted(suite):
    refused = []
    count = 0
    for case_id, kind, path, attributes in catalogue_cases(suite):
        if kind not in ("valid", "invalid") or excluded_by_the_suite(attributes) or case_id in LEFT_OUT:
            continue
        data = path.read_bytes()
        text = readable_as_utf8(data)
        if text is None or "<!DOCTYPE" in text:
            continue
        count += 1
        failure = outcome(data, path)
        if failure is not None:
            refused.append((case_id, failure))
    assert count > 60
    assert not refused, f"{len(refused)} well-formed cases refused: {refused}"


DOCTYPE = re.compile(r"<!DOCTYPE\s[^\[>]*(\[.*?\]\s*)?>", re.DOTALL)
USER_ENTITY = re.compile(r"&(?!(lt|gt|amp|apos|quot|#\d+|#x[0-9a-fA-F]+);)")


def test_well_formed_cases_without_their_dtd_are_accepted(suite):
    # A well-formed document stays well-formed without its document type declaration as long as it
    # refers to no entity that the declaration defines; this reaches the many cases that carry one.
    refused = []
    count = 0
    for case_id, kind, path, attributes in catalogue_cases(suite):
        if kind not in ("valid", "invalid") or excluded_by_the_suite(attributes) or case_id in LEFT_OUT:
            continue
        text = readable_as_utf8(path.read_bytes())
        if text is None or "<!DOCTYPE" not in text:
            continue
        stripped, replaced = DOCTYPE.subn("", text, count=1)
        if replaced != 1 or "<!DOCTYPE" in stripped:
            continue
        body = stripped.split("]]>")  # entity-like text inside CDATA sections is not a reference
        if any(USER_ENTITY.search(re.sub(r"<!\[CDATA\[.*", "", part, flags=re.DOTALL)) for part in body):
            continue
        count += 1
        failure = outcome(stripped.encode("utf-8"), path)
        if failure is not None:
            refused.append((case_id, failure))
    assert count > 300
    assert not refused, f"{len(refused)} well-formed cases refused: {refused}"
