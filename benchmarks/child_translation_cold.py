"""The first translation, or NumPy's first arithmetic of its size, in a fresh process on a lattice
built untimed: `child_translation_cold.py ours|numpy NAME EXTENT` (EXTENT as 10,10) prints
seconds."""

from __future__ import annotations

import sys
import time
from collections.abc import Callable

import numpy as np

import morvane_lattices as ml


def main(what: str, name: str, extent: list[int]) -> None:
    b = ml.Lattice.standard(name).build(extent)
    n = b.num_sites
    run: Callable[[], object]
    if what == "ours":
        run = lambda: b.translation([3] + [5] * (len(extent) - 1))
    else:
        run = lambda: (np.arange(n) + 7) % n
    start = time.perf_counter()
    result = run()
    print(time.perf_counter() - start)
    del result


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], [int(x) for x in sys.argv[3].split(",")])
