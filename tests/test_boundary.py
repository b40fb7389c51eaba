"""The Boundary enumeration: members, text, int conversion and the comparison rules."""

import operator

import pytest

from morvane import Boundary, Graph

from optional_numpy import np, numpy_cases

Open, Periodic = Boundary.Open, Boundary.Periodic


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Raising:
    def __index__(self):
        raise ValueError("never seen")


def test_members():
    assert Open is Boundary.Open and Periodic is Boundary.Periodic
    assert type(Open) is Boundary and type(Periodic) is Boundary
    assert Open is not Periodic


@pytest.mark.parametrize("member, text, value", [(Open, "Boundary.Open", 0), (Periodic, "Boundary.Periodic", 1)])
def test_text_and_int(member, text, value):
    assert repr(member) == text
    assert str(member) == text
    assert f"{member}" == text
    assert int(member) == value
    assert type(int(member)) is int


@pytest.mark.parametrize("left, right, equal", [
    (Open, Open, True),
    (Periodic, Periodic, True),
    (Open, Periodic, False),
    (Open, 0, True),
    (Periodic, 1, True),
    (0, Open, True),          # the reflected comparison
    (1, Periodic, True),
    (Periodic, True, True),
    (Open, False, True),
    (Periodic, 2, False),
    (Open, -1, False),
    (Open, Index(0), True),
    *numpy_cases(lambda: [(Periodic, np.int64(1), True), (Periodic, np.uint8(1), True)], 3),
    (Open, 2**64, False),     # outside the signed 64-bit range: no answer, identity decides
    (Open, 0.0, False),       # no integer index: identity decides
    (Periodic, 1.0, False),
    (Open, "0", False),
    (Open, None, False),
    (Open, [0], False),
    (Open, Raising(), False),  # the failure inside the comparison is discarded
])
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)
    # NumPy 1 scalars answer a reflected comparison themselves, with a NumPy bool.
    assert bool(right == left) is equal


def test_comparison_answers():
    assert Open.__eq__(0) is True
    assert Open.__ne__(Periodic) is True
    assert Open.__eq__(0.0) is NotImplemented
    assert Open.__eq__("Open") is NotImplemented
    assert Open.__lt__(Periodic) is NotImplemented
    assert Open.__le__(1) is NotImplemented


@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.gt, operator.ge])
@pytest.mark.parametrize("other", [Periodic, 1, Open])
def test_ordering_is_not_supported(op, other):
    with pytest.raises(TypeError):
        op(Open, other)
    with pytest.raises(TypeError):
        op(other, Open)


def test_unhashable():
    with pytest.raises(TypeError):
        hash(Open)
    with pytest.raises(TypeError):
        {Open}
    with pytest.raises(TypeError):
        {Periodic: 1}
    assert Open in [0, 1]
    assert Periodic in (5, 1)
    assert [Open, Periodic].index(1) == 1


@pytest.mark.parametrize("use", [
    lambda: [10, 20][Open],
    lambda: operator.index(Periodic),
    lambda: float(Open),
    lambda: Graph(1).add_site([0.0], Periodic),
    lambda: range(Periodic),
])
def test_no_index_and_no_float(use):
    with pytest.raises(TypeError):
        use()


def test_members_are_immutable():
    with pytest.raises(AttributeError):
        Open.kind = 1
    assert int(Open) == 0
