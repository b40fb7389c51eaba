"""The XML reader on text that is still arriving (a large file is parsed while a second thread reads
it): for every document of the W3C conformance suite, the fuzz corpus and a few made to stop on
each construct, the handler's calls and the outcome must be those of the whole text, whatever the
steps in which the bytes arrive. The reader is compiled here with a small driver
(tests/native/arriving_text.cpp) that hands the bytes over a few at a time."""

import os
import subprocess
import zipfile

import pytest

import native_driver

SOURCES = [native_driver.source("core", "src", "xml", "xml_reader.cpp"),
           native_driver.source("core", "src", "model_error.cpp"),
           native_driver.source("tests", "native", "arriving_text.cpp")]
ARCHIVE = native_driver.source("tests", "data", "xmlts20130923.zip")
CORPUS = native_driver.source("fuzz", "corpus")

# Documents that stop on each construct, or fail after one, once read whole.
MADE = {
    "cdata after text": "<a>text<![CDATA[ and <more> ]]>tail</a>",
    "cdata first": "<ab><![CDATA[x]]></ab>",
    "references": "<ab x='&lt;&#x41;&#66;'>&amp;&quot;<![CDATA[&]]>&apos;</ab>",
    "line ends": "<ab a='1\r\n2\r3'>\r\nx\ry\r\n</ab>\r\n",
    "comments and instructions": "<?xml version='1.0'?><!--c--><?pi x?><ab><!--c--><?pi?>t<c/></ab><!--e--><?e?>",
    "empty root then epilog": "\ufeff<ab/>\n<!-- after -->\n",
    "namespaces": "<r xmlns='u' xmlns:p='v'><p:a p:x='1' y='2'><b xmlns:p='w' p:z='3'/></p:a><p:c/></r>",
    "unknown prefix after a declaration": "<r><a xmlns:p='v' q:x='1'/><b/></r>",
    "prefix out of scope": "<r><a xmlns:p='v'/><p:b/></r>",
    "duplicate attribute": "<r><a x='1' x='2'/></r>",
    "duplicate expanded name": "<r xmlns:p='u' xmlns:q='u'><a p:x='1' q:x='2'/></r>",
    "bad character late": "<r>" + "<a/>" * 50 + "\x01</r>",
    "end tag mismatch": "<r><a></b></r>",
    "']]>' in text": "<r>a]]>b</r>",
    "never closed": "<r><a>text",
    "text after root": "<r/>x",
}


@pytest.fixture(scope="module")
def driver(tmp_path_factory):
    return native_driver.build(tmp_path_factory, "arriving_text", SOURCES)


def run(driver, paths):
    out = subprocess.run([driver, *paths], capture_output=True, text=True, check=True, timeout=600).stdout
    lines = out.splitlines()
    return lines[:-1], lines[-1]


def test_made_documents_read_alike_in_every_step(driver, tmp_path):
    paths = []
    for i, text in enumerate(MADE.values()):
        path = tmp_path / f"made{i}.xml"
        path.write_bytes(text.encode())
        paths.append(str(path))
    differing, summary = run(driver, paths)
    assert differing == []
    assert summary == f"documents {len(MADE)} parses {len(MADE) * 10}"


def test_conformance_suite_and_corpus_read_alike_in_every_step(driver, tmp_path):
    with zipfile.ZipFile(ARCHIVE) as archive:
        archive.extractall(tmp_path)
    paths = [os.path.join(d, f) for d, _, files in os.walk(tmp_path) for f in files if f.endswith(".xml")]
    paths += [os.path.join(CORPUS, f) for f in sorted(os.listdir(CORPUS))]
    differing, summary = run(driver, sorted(paths))
    assert differing == []
    assert int(summary.split()[1]) > 3000, summary
