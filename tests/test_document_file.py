"""Reading document files: regular files read whole, streams (FIFOs, devices) in chunks, UTF-8
checked piece by piece as the text arrives, with the same outcome as reading the text whole."""

import os
import subprocess
import sys

import pytest

import morvane

PIECE = 1 << 20  # the reader checks UTF-8 in pieces of this size
_G = morvane.Graph(1)
_G.add_site([0.5])
_G.add_site([1.5])
_G.add_bond(0, 1)
DOCUMENT = morvane.write_graph_to_string("g", _G).encode()


def padded(at, insert, tail=b""):
    """DOCUMENT with a comment that puts `insert` at byte offset `at`, then `tail`."""
    head = DOCUMENT + b"<!--"
    return head + b"x" * (at - len(head)) + insert + b"-->" + tail


def feed_fifo(path, data):
    """Writes `data` into the FIFO at `path` from another process (the reader holds the
    interpreter while it blocks on opening the FIFO, so a thread of this one could not write)."""
    return subprocess.Popen([sys.executable, "-c", f"""
import sys
data = sys.stdin.buffer.read()
with open({str(path)!r}, "wb") as f:
    try:
        f.write(data)
    except BrokenPipeError:
        pass
"""], stdin=subprocess.PIPE, stderr=subprocess.DEVNULL)


def read_file(path):
    try:
        g = morvane.read_graph_from_file(str(path), "g")
    except (OSError, ValueError) as e:
        return type(e), str(e)
    return g.num_sites, g.num_bonds


# Characters of two, three and four bytes placed across the first piece's end in every way.
SPLIT = [(PIECE - k, ch) for ch in ("é", "€", "𝄞") for k in range(0, len(ch.encode()) + 1)]


@pytest.mark.parametrize("at, character", SPLIT)
def test_characters_across_pieces_read(tmp_path, at, character):
    path = tmp_path / "doc.xml"
    path.write_bytes(padded(at, character.encode() * 3))
    assert read_file(path) == (2, 1)


INVALID = [
    pytest.param(padded(PIECE - 1, b"\xc3"), id="truncated at the piece's end"),
    pytest.param(padded(PIECE - 2, b"\xe2\x82"), id="three-byte character cut short"),
    pytest.param(padded(PIECE, b"\x80"), id="stray continuation at a piece's start"),
    pytest.param(padded(PIECE - 1, b"\x82\x80\x80\x80"), id="four continuation bytes in a row"),
    pytest.param(padded(3 * PIECE + 5, b"\xed\xa0\x80"), id="surrogate in a later piece"),
    pytest.param(DOCUMENT + b"\xf0\x9d\x84", id="cut short at the very end"),
]


@pytest.mark.parametrize("data", INVALID)
def test_invalid_utf8_anywhere_is_refused(tmp_path, data):
    path = tmp_path / "doc.xml"
    path.write_bytes(data)
    assert read_file(path) == (OSError, "I/O error: stream did not contain valid UTF-8")
    with pytest.raises(UnicodeDecodeError):  # the check agrees with Python's own decoder
        data.decode("utf-8")


@pytest.mark.parametrize("data", [
    pytest.param(DOCUMENT, id="small"),
    pytest.param(padded(3 * PIECE + 7, "é€𝄞".encode()), id="several pieces"),
    pytest.param(DOCUMENT[:40] + b"\0" + DOCUMENT[40:], id="NUL inside"),
    pytest.param(DOCUMENT + b"\xff", id="invalid UTF-8"),
    pytest.param(DOCUMENT[:40] + b"\0" + DOCUMENT[40:] + b"\xff", id="NUL before invalid UTF-8"),
])
def test_fifo_reads_as_the_file_does(tmp_path, data):
    path, fifo = tmp_path / "doc.xml", tmp_path / "fifo"
    path.write_bytes(data)
    os.mkfifo(fifo)
    feeder = feed_fifo(fifo, data)
    feeder.stdin.write(data)
    feeder.stdin.close()
    through_fifo = read_file(fifo)
    feeder.wait(timeout=30)
    expected = read_file(path)
    if b"\0" in data:
        # a stream is read up to its first NUL byte: the XML error for that byte comes first
        expected = read_file_bytes(tmp_path, data[:data.index(b"\0") + 1])
        assert expected[0] is ValueError and "'\\0'" in expected[1], expected
    assert through_fifo == expected


def read_file_bytes(tmp_path, data):
    path = tmp_path / "prefix.xml"
    path.write_bytes(data)
    return read_file(path)


def test_dev_zero_ends_at_once():
    if not os.path.exists("/dev/zero"):
        pytest.skip("no /dev/zero")
    # in a child, so that a reader that never stops fails by its timeout instead of hanging
    proc = subprocess.run([sys.executable, "-c", """
import morvane
try:
    morvane.read_graph_from_file("/dev/zero", "g")
except ValueError as e:
    print(e)
"""], capture_output=True, text=True, timeout=20)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.startswith("XML parse error: "), proc.stdout


def test_directory_is_an_os_error(tmp_path):
    kind, message = read_file(tmp_path)
    assert kind is OSError and "os error 21" in message, message


# Files of a megabyte or more are parsed while a second thread still reads them; the outcome must
# be that of the text read whole: the same graph, the same error and note, and the UTF-8 error
# before any other.
LARGE = morvane.write_graph_to_string("g", morvane.Graph.simple(2, 120)).encode()
LAST_EDGE = LARGE.rindex(b"<EDGE")


def outcome(read):
    try:
        g = read()
    except (OSError, ValueError, RuntimeError) as e:
        return type(e), str(e), getattr(e, "__notes__", None)
    return morvane.write_graph_to_string("g", g)


@pytest.mark.parametrize("data", [
    pytest.param(LARGE, id="whole"),
    pytest.param(LARGE.replace(b"</GRAPH>", b"</GRAPHS>"), id="XML error at the end"),
    pytest.param(LARGE[:LAST_EDGE] + b'<EDGE source="1" target="99999999"/>' + LARGE[LAST_EDGE:],
                 id="bond refused at the end"),
    pytest.param(LARGE[:100] + b"&bad;" + LARGE[100:], id="XML error at the start"),
])
def test_large_file_reads_as_its_text(tmp_path, data):
    assert len(data) > 2 * PIECE
    path = tmp_path / "doc.xml"
    path.write_bytes(data)
    expected = outcome(lambda: morvane.read_graph_from_string(data.decode(), "g"))
    assert outcome(lambda: morvane.read_graph_from_file(str(path), "g")) == expected


@pytest.mark.parametrize("data", [
    pytest.param(LARGE[:100] + b"&bad;" + LARGE[100:] + b"\xff", id="after an early XML error"),
    pytest.param(LARGE[:100] + b"<!--\xc3-->" + LARGE[100:], id="early, in a comment"),
    pytest.param(LARGE[:LAST_EDGE] + b'<EDGE source="1" target="99999999"/>' + LARGE[LAST_EDGE:] + b"\xed\xa0\x80",
                 id="after a refused bond"),
])
def test_large_file_not_utf8_is_refused_first(tmp_path, data):
    path = tmp_path / "doc.xml"
    path.write_bytes(data)
    assert read_file(path) == (OSError, "I/O error: stream did not contain valid UTF-8")
