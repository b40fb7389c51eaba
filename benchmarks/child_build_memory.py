"""Peak memory of one lattice build in a fresh process: `child_build_memory.py square|honeycomb
LENGTH` prints the growth in bytes, the sites and the bonds."""

from __future__ import annotations

import sys

import numpy  # noqa: F401  (imported before the peak is reset, as a user's process would have it)

from lattice_builders import build_lattice
from peak_memory import begin, peak


def main(kind: str, length: int) -> None:
    build = build_lattice(kind, length)
    before = begin()
    g = build()
    print(peak() - before, g.num_sites, g.num_bonds)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
