"""The first space group of a lattice in a fresh process (import and build untimed):
`child_space_group_cold.py NAME EXTENT True|False` (keep_site_types) prints seconds."""

from __future__ import annotations

import sys
import time

import morvane_lattices as ml


def main(name: str, extent: list[int], keep: bool) -> None:
    b = ml.Lattice.standard(name).build(extent)
    start = time.perf_counter()
    group = b.space_group(keep_site_types=keep)
    print(time.perf_counter() - start)
    del group


if __name__ == "__main__":
    main(sys.argv[1], [int(x) for x in sys.argv[2].split(",")], sys.argv[3] == "True")
