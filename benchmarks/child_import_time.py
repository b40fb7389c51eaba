"""One import in a fresh process: `child_import_time.py MODULE` prints the seconds and whether
NumPy got imported too (1 or 0)."""

from __future__ import annotations

import sys
import time


def main(name: str) -> None:
    start = time.perf_counter()
    __import__(name)
    elapsed = time.perf_counter() - start
    print(elapsed, int("numpy" in sys.modules))


if __name__ == "__main__":
    main(sys.argv[1])
