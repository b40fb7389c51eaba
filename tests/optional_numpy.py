"""NumPy for the tests where it is installed. Without it (an interpreter that PyPI has no NumPy
wheel for) the tests and parameter sets that need it skip, and the rest of the suite runs."""

import pytest

try:
    import numpy as np
except ImportError:
    np = None

needs_numpy = pytest.mark.skipif(np is None, reason="NumPy is not installed")


def numpy_cases(make, width=1):
    """The parameter sets that make() builds from NumPy values; without NumPy, one skipped set of
    `width` placeholders in their stead."""
    if np is None:
        return [pytest.param(*[None] * width, marks=needs_numpy, id="numpy")]
    return make()
