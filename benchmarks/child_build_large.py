"""The 10^8-site square lattice in a fresh process: `child_build_large.py LENGTH` prints the
seconds, the peak growth in bytes and the sites."""

from __future__ import annotations

import sys
import time

import morvane

from peak_memory import begin, peak


def main(length: int) -> None:
    before = begin()
    start = time.perf_counter()
    g = morvane.Graph.simple(2, length)
    elapsed = time.perf_counter() - start
    print(elapsed, peak() - before, g.num_sites)


if __name__ == "__main__":
    main(int(sys.argv[1]))
