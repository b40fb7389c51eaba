"""The one timer of the benchmarks, shared by run.py and its child programs."""

from __future__ import annotations

import gc
import time
from collections.abc import Callable


def timed(fn: Callable[[], object]) -> float:
    """Wall time of one call with the collector off; the result is dropped afterwards."""
    gc.collect()
    gc.disable()
    try:
        start = time.perf_counter()
        result = fn()
        elapsed = time.perf_counter() - start
    finally:
        gc.enable()
    del result
    return elapsed


def print_time_of(fn: Callable[[], object]) -> None:
    """For a child program's cold row: the first call's wall time, printed for the parent to read."""
    print(timed(fn))
