"""Uses and gives back memory as another program would leave it, before a cold pair: many blocks
of mixed sizes, every page written, half of them freed early so that the heap is fragmented.
`child_fragment_heap.py BYTES`."""

from __future__ import annotations

import sys
from typing import Any

import numpy as np


def main(total: int) -> None:
    blocks: list[np.ndarray[Any, Any]] = []
    kept: list[np.ndarray[Any, Any]] = []
    used, k = 0, 0
    while used < total:
        size = (1 << 12) << (k % 14)   # 4 KiB .. 32 MiB
        a = np.empty(size, dtype=np.uint8)
        a.fill(k & 255)
        (kept if k % 2 else blocks).append(a)
        if len(blocks) > 8:
            blocks.clear()
        used += size
        k += 1


if __name__ == "__main__":
    main(int(sys.argv[1]))
