"""Peak memory of reading a graph document held as a string, in a fresh process:
`child_read_memory.py PATH NAME` prints the growth in bytes, the text's bytes and the sites."""

from __future__ import annotations

import sys

import morvane

from peak_memory import begin, peak


def main(path: str, name: str) -> None:
    with open(path, encoding="utf-8") as f:
        text = f.read()
    before = begin()
    g = morvane.read_graph_from_string(text, name)
    print(peak() - before, len(text.encode()), g.num_sites)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "square")
