"""The first pickle.dumps of an object read from a pickle file (untimed), or the first
pickle.loads of the file's bytes, in a fresh process: `child_pickle_cold.py PATH dumps|loads`
prints seconds. morvane and NumPy are imported first, so that NumPy's import is not part of its
first loads."""

from __future__ import annotations

import pickle
import sys
import time

import morvane  # noqa: F401
import numpy  # noqa: F401


def main(path: str, step: str) -> None:
    with open(path, "rb") as f:
        data = f.read()
    if step == "dumps":
        value = pickle.loads(data)
        start = time.perf_counter()
        out = pickle.dumps(value, protocol=5)
    else:
        start = time.perf_counter()
        out = pickle.loads(data)
    print(time.perf_counter() - start)
    del out


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
