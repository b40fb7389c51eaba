"""The first write of a graph document in a fresh process, by ours or by the std::to_chars
baseline of document_peers, the graph read from PATH and its arrays exported untimed:
`child_document_write_cold.py write|to_chars PATH NAME` prints seconds."""

from __future__ import annotations

import ctypes
import sys
from collections.abc import Callable

import morvane

import peer_library
from timing import print_time_of


def main(who: str, path: str, name: str) -> None:
    g = morvane.read_graph_from_file(path, name)
    run: Callable[[], object]
    if who == "write":
        run = lambda: morvane.write_graph_to_string(name, g)
    else:
        lib = peer_library.to_chars()
        if isinstance(lib, str):
            raise SystemExit(lib)
        coordinates, site_types, ends, bond_types = g.coordinates(), g.site_types(), g.edges(), g.bond_types()
        encoded, size = name.encode(), ctypes.c_size_t()
        run = lambda: peer_library.Owned(
            lib.to_chars_write_graph(encoded, g.dimension, g.num_sites, coordinates.ctypes.data,
                                     site_types.ctypes.data, g.num_bonds, ends.ctypes.data, bond_types.ctypes.data,
                                     ctypes.byref(size)), lib.to_chars_free)
    print_time_of(run)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
