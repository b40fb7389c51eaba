"""Peak memory of reading a document held as a string, in a fresh process:
`child_read_memory.py PATH NAME [graph|unitcell]` prints the growth in bytes, the text's bytes and
the sites read."""

from __future__ import annotations

import sys

import morvane

from peak_memory import begin, peak


def main(path: str, name: str, kind: str) -> None:
    with open(path, encoding="utf-8") as f:
        text = f.read()
    read = morvane.read_unitcell_from_string if kind == "unitcell" else morvane.read_graph_from_string
    before = begin()
    value = read(text, name)
    print(peak() - before, len(text.encode()), value.num_sites)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "graph")
