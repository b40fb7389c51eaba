"""Document reading and writing beside C++ baselines, timed in one process by one timer.

    python benchmarks/document_peers.py make DIR SQUARE_LENGTH
        writes DIR/square.xml (the square lattice's GRAPH), DIR/honeycomb.xml (a honeycomb GRAPH of
        about as many sites) and DIR/unitcell.xml (a UNITCELL of SQUARE_LENGTH² sites), all with
        morvane's writer
    python benchmarks/document_peers.py measure DIR ROUNDS
        prints, as JSON, the times of every contender in every round

The baselines (benchmarks/peers, built by peer_library) are pugixml's DOM alone; pugixml's DOM
walked into a graph's arrays (coordinates through fast_float, integer attributes, ends checked, a
CSR adjacency of neighbour and bond); and std::to_chars writing the bytes our writer writes into one
buffer allocated for them, from the arrays the graph exports.

Freed memory is kept by glibc for the whole measurement (no mmap for big blocks, no trimming), and
one untimed round precedes the timed ones, so that every side reuses pages already faulted in
rather than some paying the kernel's clearing of fresh pages and others not. Every timed round
calls each contender once, in a new random order."""

from __future__ import annotations

import ctypes
import ctypes.util
import hashlib
import json
import math
import os
import random
import sys
from collections.abc import Callable
from typing import Any

import morvane

import peer_library
from lattice_builders import honeycomb
from timing import timed

GRAPHS = ("square", "honeycomb")

# glibc's mallopt parameters.
M_TRIM_THRESHOLD = -1
M_MMAP_MAX = -4


def keep_freed_memory() -> bool:
    """Asks glibc to serve every block from its heap and never hand freed memory back; False
    where that is not glibc."""
    name = ctypes.util.find_library("c")
    if name is None:
        return False
    try:
        libc = ctypes.CDLL(name)
        mallopt = libc.mallopt
    except (OSError, AttributeError):
        return False
    mallopt.argtypes = [ctypes.c_int, ctypes.c_int]
    mallopt.restype = ctypes.c_int
    return bool(mallopt(M_MMAP_MAX, 0)) and bool(mallopt(M_TRIM_THRESHOLD, 2**31 - 1))


def square_unitcell(length: int) -> morvane.Unitcell:
    """A cell of length x length sites on a square grid, bonds to the right and upper neighbours
    (across the cell's edge with an offset); two site and two bond types."""
    cell = morvane.Unitcell(2)
    for y in range(length):
        for x in range(length):
            cell.add_site([x / length, y / length], (x + y) % 2)
    for y in range(length):
        for x in range(length):
            here = y * length + x
            cell.add_bond(here, y * length + (x + 1) % length, [int(x + 1 == length), 0], 0)
            cell.add_bond(here, ((y + 1) % length) * length + x, [0, int(y + 1 == length)], 1)
    return cell


def make(directory: str, length: int) -> None:
    honeycomb_length = max(2, round(length / math.sqrt(2)))
    texts: dict[str, Callable[[], str]] = {
        "square": lambda: morvane.write_graph_to_string("square", morvane.Graph.simple(2, length)),
        "honeycomb": lambda: morvane.write_graph_to_string("honeycomb", honeycomb(honeycomb_length)()),
        "unitcell": lambda: morvane.write_unitcell_to_string("unitcell", square_unitcell(length))}
    for name, text in texts.items():
        with open(os.path.join(directory, f"{name}.xml"), "w", encoding="utf-8") as f:
            f.write(text())


def rounds(contenders: dict[str, Callable[[], object]], count: int, rng: random.Random) -> dict[str, list[float]]:
    """Times of each contender in each of `count` rounds after an untimed one; every round calls
    all of them once, in a new random order."""
    times: dict[str, list[float]] = {name: [] for name in contenders}
    order = list(contenders)
    for r in range(count + 1):
        rng.shuffle(order)
        for name in order:
            t = timed(contenders[name])
            if r:
                times[name].append(t)
    return times


def read_contenders(directory: str, name: str, text: str, data: bytes,
                    pugixml: ctypes.CDLL | None) -> tuple[dict[str, Callable[[], object]], dict[str, Any]]:
    """Reading the graph document `name`: ours from the string and from the file, and the two
    pugixml baselines on the same bytes; with a check that the fuller baseline read the same graph."""
    path = os.path.join(directory, f"{name}.xml")
    contenders: dict[str, Callable[[], object]] = {
        f"{name}/read_string": lambda: morvane.read_graph_from_string(text, name),
        f"{name}/read_file": lambda: morvane.read_graph_from_file(path, name),
    }
    g = morvane.read_graph_from_string(text, name)
    check: dict[str, Any] = {"sites": g.num_sites, "bonds": g.num_bonds, "bytes": len(data)}
    if pugixml is not None:
        lib = pugixml
        encoded = name.encode()
        contenders[f"{name}/pugixml_dom"] = lambda: peer_library.Owned(lib.pugixml_parse(data, len(data)),
                                                                       lib.pugixml_free)
        contenders[f"{name}/pugixml_numbers"] = lambda: peer_library.Owned(
            lib.pugixml_read_graph(data, len(data), encoded), lib.pugixml_graph_free)
        parsed = peer_library.Owned(lib.pugixml_read_graph(data, len(data), encoded), lib.pugixml_graph_free)
        sites, bonds, end_sum = ctypes.c_uint64(), ctypes.c_uint64(), ctypes.c_uint64()
        coordinate_sum = ctypes.c_double()
        lib.pugixml_graph_summary(parsed.pointer, ctypes.byref(sites), ctypes.byref(bonds),
                                  ctypes.byref(coordinate_sum), ctypes.byref(end_sum))
        ours_sum = float(g.coordinates().sum())
        check["pugixml_same"] = (sites.value == g.num_sites and bonds.value == g.num_bonds
                                 and end_sum.value == int(g.edges().sum())
                                 and math.isclose(coordinate_sum.value, ours_sum, rel_tol=1e-9, abs_tol=1e-9))
    return contenders, check


def write_contenders(name: str, g: morvane.Graph,
                     to_chars: ctypes.CDLL | None) -> tuple[dict[str, Callable[[], object]], dict[str, Any]]:
    """Writing the graph `g` as document entry `name`: ours, and std::to_chars from its arrays."""
    contenders: dict[str, Callable[[], object]] = {f"{name}/write": lambda: morvane.write_graph_to_string(name, g)}
    ours = morvane.write_graph_to_string(name, g).encode()
    check: dict[str, Any] = {"bytes": len(ours)}
    if to_chars is not None:
        lib = to_chars
        coordinates, site_types = g.coordinates(), g.site_types()
        ends, bond_types = g.edges(), g.bond_types()
        encoded = name.encode()
        size = ctypes.c_size_t()

        def write() -> peer_library.Owned:
            buffer = lib.to_chars_write_graph(encoded, g.dimension, g.num_sites, coordinates.ctypes.data,
                                              site_types.ctypes.data, g.num_bonds, ends.ctypes.data,
                                              bond_types.ctypes.data, ctypes.byref(size))
            return peer_library.Owned(buffer, lib.to_chars_free, size.value)

        contenders[f"{name}/to_chars"] = write
        theirs = write()
        same_length = theirs.size == len(ours)
        check["to_chars_same"] = same_length and (
            hashlib.sha256(ctypes.string_at(theirs.pointer, theirs.size)).digest() == hashlib.sha256(ours).digest())
    return contenders, check


def measure(directory: str, count: int) -> dict[str, Any]:
    kept = keep_freed_memory()
    pugixml, to_chars = peer_library.pugixml(), peer_library.to_chars()
    out: dict[str, Any] = {"kept_freed_memory": kept, "times": {}, "checks": {},
                           "skips": {"pugixml": pugixml if isinstance(pugixml, str) else None,
                                     "to_chars": to_chars if isinstance(to_chars, str) else None}}
    pugixml_lib = None if isinstance(pugixml, str) else pugixml
    to_chars_lib = None if isinstance(to_chars, str) else to_chars
    rng = random.Random(11)
    # One document at a time, so that memory holds one document's texts and results; the unit
    # cell is read in the square graph's rounds, the reader speeds to compare being per byte.
    for name in GRAPHS:
        with open(os.path.join(directory, f"{name}.xml"), encoding="utf-8") as f:
            text = f.read()
        data = text.encode()
        contenders, check = read_contenders(directory, name, text, data, pugixml_lib)
        out["checks"][name] = check
        if name == "square":
            with open(os.path.join(directory, "unitcell.xml"), encoding="utf-8") as f:
                cell_text = f.read()
            cell = morvane.read_unitcell_from_string(cell_text, "unitcell")
            out["checks"]["unitcell"] = {"sites": cell.num_sites, "bonds": cell.num_bonds,
                                         "bytes": len(cell_text.encode())}
            del cell
            contenders["unitcell/read_string"] = lambda: morvane.read_unitcell_from_string(cell_text, "unitcell")
        out["times"].update(rounds(contenders, count, rng))
        g = morvane.read_graph_from_string(text, name)
        del contenders, text, data
        cell_text = ""
        contenders, check = write_contenders(name, g, to_chars_lib)
        out["checks"][f"{name}/write"] = check
        out["times"].update(rounds(contenders, count, rng))
        del contenders, g
    return out


def main(argv: list[str]) -> int:
    if len(argv) == 4 and argv[1] == "make":
        make(argv[2], int(argv[3]))
        return 0
    if len(argv) == 4 and argv[1] == "measure":
        print(json.dumps(measure(argv[2], int(argv[3]))))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
