"""Basis: construction from rows, the identity, volume, and the matrix handed back row by row."""

import math
import struct

import pytest

from morvane import Basis

from optional_numpy import needs_numpy, np, numpy_cases


def bits(x):
    return struct.pack("<d", x)


def test_identity_of_two_rows():
    b = Basis([[1, 0], [0, 1]])
    assert b.dimension == 2
    assert b.volume() == 1.0
    assert repr(b) == str(b) == "Basis(dimension=2)"


@pytest.mark.parametrize("rows, volume", [
    ([[1.0, 2.0], [3.0, 4.0]], 2.0),                      # determinant -2
    ([[2.0, 0.0], [0.0, 3.0]], 6.0),                      # columns (2, 0) and (0, 3)
    ([[0.0, 2.0], [3.0, 0.0]], 6.0),                      # the same columns exchanged
    ([[-4.5]], 4.5),
    ([[0.0]], 0.0),
    ([[-0.0]], 0.0),
    ([[1, 2, 3], [0, 1, 4], [5, 6, 0]], 1.0),
    ([[2, 0, 0, 0], [0, 3, 0, 0], [0, 0, 4, 0], [0, 0, 0, 1]], 24.0),
    ([[0, 0, 0, 1], [0, 0, 2, 0], [0, 3, 0, 0], [4, 0, 0, 0]], 24.0),  # pivoting needed in every column
    ([[1, 2, 3, 4, 5]] * 5, 0.0),
    ([], 1.0),
])
def test_volume(rows, volume):
    v = Basis(rows).volume()
    assert v == volume
    assert math.copysign(1.0, v) == 1.0


def test_volume_of_equal_columns_is_zero_up_to_rounding():
    rows = [[1.0, 0.3, 0.3, 2.0], [0.7, 1.1, 1.1, 0.2], [0.1, 0.9, 0.9, 0.5], [0.3, 0.4, 0.4, 0.8]]
    assert abs(Basis(rows).volume()) < 1e-12


@needs_numpy
def test_three_by_three_volume_is_the_row_expansion():
    rng = np.random.default_rng(5)
    for _ in range(50):
        m = rng.normal(size=(3, 3)).tolist()
        m0 = m[1][1] * m[2][2] - m[2][1] * m[1][2]
        m1 = m[1][0] * m[2][2] - m[1][2] * m[2][0]
        m2 = m[1][0] * m[2][1] - m[1][1] * m[2][0]
        det = (m[0][0] * m0 - m[0][1] * m1) + m[0][2] * m2
        assert bits(Basis(m).volume()) == bits(abs(det))


@needs_numpy
@pytest.mark.parametrize("d", [4, 5, 7])
def test_larger_volumes_match_the_determinant(d):
    rng = np.random.default_rng(d)
    for _ in range(10):
        m = rng.normal(size=(d, d))
        assert Basis(m).volume() == pytest.approx(abs(np.linalg.det(m)), rel=1e-10)


@pytest.mark.parametrize("rows, check", [
    ([[math.nan]], math.isnan),
    ([[1.0, 0.0], [0.0, math.nan]], math.isnan),
    ([[-math.inf]], lambda v: v == math.inf),
    ([[1, 0, 0, 0, 0], [0, 1, 0, 0, 0], [0, 0, math.nan, 0, 0], [0, 0, 0, 1, 0], [0, 0, 0, 0, 1]], math.isnan),
    # a NaN that no pivot search would pick: below a zero pivot, or beside a zero column
    ([[0, 1, 0, 0], [math.nan, 0, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]], math.isnan),
    ([[0, math.nan, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]], math.isnan),
    ([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 0]], lambda v: v == 0.0),
    ([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [math.nan, 0, 0, 0]], math.isnan),
    ([[math.inf, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]], lambda v: v == math.inf),
    ([[0, 0], [0, math.nan]], math.isnan),
    ([[0, 0, math.nan], [0, 0, 0], [0, 0, 0]], math.isnan),
])
def test_volume_of_special_values(rows, check):
    assert check(Basis(rows).volume())


@pytest.mark.parametrize("rows", [
    [[1, 2, 3], [4, 5, 6]],
    [[1, 2], [3]],
    [[]],
    [[1.0], [2.0]],
    [[1, 2], [3, 4], [5, 6]],
    [[1, 2], [3, 4, 5]],
])
def test_non_square_is_refused(rows):
    with pytest.raises(ValueError) as info:
        Basis(rows)
    assert str(info.value) == "basis matrix must be square"


def test_conversion_comes_before_the_square_check():
    with pytest.raises(TypeError, match="^argument 'matrix': "):
        Basis([[1, 2, 3], [4, "x"]])


@needs_numpy
def test_rows_come_back_as_given():
    rows = [[1.0, 1.0], [0.0, 1.0]]
    b = Basis(rows)
    assert b.matrix_list() == rows
    assert b.matrix().tolist() == rows


def test_values_are_kept_bit_exact():
    rows = [[-0.0, 5e-324, 1e308], [math.inf, -math.inf, 0.1], [1, True, 2**53 + 1]]
    got = Basis(rows).matrix_list()
    assert [[bits(x) for x in row] for row in got] == [[bits(float(x)) for x in row] for row in rows]
    nan = Basis([[math.nan]]).matrix_list()[0][0]
    assert math.isnan(nan)


@needs_numpy
@pytest.mark.parametrize("matrix", [
    ((1, 2), (3, 4)),
    *numpy_cases(lambda: [
        np.array([[1.0, 2.0], [3.0, 4.0]]),
        np.array([[1, 2], [3, 4]], dtype=np.int64),
        np.array([[1, 2], [3, 4]], dtype=np.float32),
        [range(1, 3), np.array([3, 4])],
    ]),
])
def test_nested_sequences_and_arrays(matrix):
    b = Basis(matrix)
    m = b.matrix()
    assert m.dtype == np.float64 and m.shape == (2, 2) and m.flags.c_contiguous
    assert np.array_equal(m, np.asarray(matrix, dtype=np.float64))


@needs_numpy
def test_dimension_zero():
    b = Basis([])
    assert b.dimension == 0
    assert b.volume() == 1.0
    assert b.matrix().shape == (0, 0)
    assert b.matrix().dtype == np.float64
    assert b.matrix_list() == []


@pytest.mark.parametrize("d", [0, 1, 3])
def test_simple_is_the_identity(d):
    b = Basis.simple(d)
    identity = [[1.0 if i == j else 0.0 for j in range(d)] for i in range(d)]
    assert b.dimension == d
    assert b.matrix_list() == identity
    assert b.volume() == 1.0
    assert repr(b) == f"Basis(dimension={d})"


@pytest.mark.parametrize("dim, error", [(-1, OverflowError), (2**64, OverflowError), (1.0, TypeError),
                                        ("2", TypeError)])
def test_simple_refuses_bad_dimensions(dim, error):
    with pytest.raises(error):
        Basis.simple(dim)


@needs_numpy
def test_matrix_is_new_on_every_call():
    b = Basis([[1.0, 2.0], [3.0, 4.0]])
    first, second = b.matrix(), b.matrix()
    assert first is not second and not np.shares_memory(first, second)
    first[0, 0] = 99.0
    assert first.flags.writeable
    assert second[0, 0] == 1.0
    assert b.matrix_list() == [[1.0, 2.0], [3.0, 4.0]]
    rows = b.matrix_list()
    rows[0][0] = 99.0
    assert b.matrix_list()[0][0] == 1.0
