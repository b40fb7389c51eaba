"""The first read of a graph document in a fresh process, by ours or by a pugixml baseline of
document_peers (text, library and imports made ready untimed):
`child_document_read_cold.py read_string|read_file|read_unitcell|pugixml_dom|pugixml_numbers PATH
NAME` prints seconds (read_unitcell reads a UNITCELL from the string)."""

from __future__ import annotations

import sys
from collections.abc import Callable

import morvane

import peer_library
from timing import print_time_of


def main(who: str, path: str, name: str) -> None:
    with open(path, encoding="utf-8") as f:
        text = f.read()
    run: Callable[[], object]
    if who == "read_string":
        run = lambda: morvane.read_graph_from_string(text, name)
    elif who == "read_unitcell":
        run = lambda: morvane.read_unitcell_from_string(text, name)
    elif who == "read_file":
        run = lambda: morvane.read_graph_from_file(path, name)
    else:
        lib = peer_library.pugixml()
        if isinstance(lib, str):
            raise SystemExit(lib)
        data, encoded = text.encode(), name.encode()
        if who == "pugixml_dom":
            run = lambda: peer_library.Owned(lib.pugixml_parse(data, len(data)), lib.pugixml_free)
        else:
            run = lambda: peer_library.Owned(lib.pugixml_read_graph(data, len(data), encoded),
                                             lib.pugixml_graph_free)
    print_time_of(run)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
