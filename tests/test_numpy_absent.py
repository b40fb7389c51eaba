"""Without NumPy the module imports and everything but the arrays works."""

from optional_numpy import needs_numpy

BLOCK_NUMPY = """
import sys

class BlockNumpy:
    def find_spec(self, name, path=None, target=None):
        if name == "numpy" or name.startswith("numpy."):
            raise ImportError("No module named " + repr(name) + " (blocked)")
        return None

sys.meta_path.insert(0, BlockNumpy())
for key in [k for k in sys.modules if k == "numpy" or k.startswith("numpy.")]:
    del sys.modules[key]
"""


@needs_numpy
def test_import_does_not_load_numpy(run_in_subprocess):
    run_in_subprocess("""
        import sys
        import morvane
        g = morvane.Graph.simple(2, 3)
        g.coordinates_list(), g.edges_list(), morvane.Basis.simple(2).matrix_list()
        assert "numpy" not in sys.modules
        g.site_types()  # the first array loads it
        assert "numpy" in sys.modules
    """)


def test_lists_work_and_arrays_fail_with_the_internal_failure(run_in_subprocess):
    run_in_subprocess(BLOCK_NUMPY + """
import morvane
from morvane import Basis, Boundary, Graph, Unitcell

g = Graph.from_basis_unitcell_extent(Basis([[1.0]]), Unitcell.simple(1), [3], [Boundary.Periodic])
g.add_site([7.5], 4)
assert g.coordinates_list() == [[0.0], [1.0], [2.0], [7.5]]
assert g.site_types_list() == [0, 0, 0, 4]
assert g.edges_list() == [[0, 1], [1, 2], [2, 0]]
assert g.bond_types_list() == [0, 0, 0]
assert Basis.simple(2).matrix_list() == [[1.0, 0.0], [0.0, 1.0]]
assert repr(Graph.fully_connected(3)) == "Graph(dimension=0, num_sites=3, num_bonds=3)"

failure_type = None
calls = [g.coordinates, g.site_types, g.edges, g.bond_types, Basis.simple(2).matrix, Graph(0).coordinates,
         Graph(1).site_types, g.coordinates]
for call in calls:
    try:
        try:
            call()
        except Exception as e:
            raise AssertionError("caught as an ordinary error: %r" % (e,))
    except BaseException as e:
        if isinstance(e, AssertionError):
            raise
        assert not isinstance(e, Exception)
        assert type(e).__bases__ == (BaseException,), type(e).__mro__
        assert str(e).startswith("Failed to access NumPy array API capsule"), str(e)
        assert len(e.args) == 1
        assert type(e).__module__ not in ("builtins", "__main__"), type(e).__module__
        assert type(e).__doc__
        assert failure_type in (None, type(e))
        failure_type = type(e)
    else:
        raise AssertionError("an array without NumPy")
assert failure_type is not None

# nothing was left taken or changed
assert g.add_site([8.0]) == 4
assert g.add_bond(4, 0) == 3
assert g.num_sites == 5
assert "numpy" not in sys.modules
""")


def test_internal_failure_from_called_back_code_passes_through(run_in_subprocess):
    run_in_subprocess(BLOCK_NUMPY + """
import morvane
from morvane import Graph

source = Graph.simple(1, 2)

class Coordinate:
    def __len__(self):
        return 1
    def __getitem__(self, k):
        source.coordinates()  # raises the internal failure inside the conversion
        return 0.0

g = Graph(1)
try:
    g.add_site(Coordinate())
except Exception as e:
    raise AssertionError("became an ordinary error: %r" % (e,))
except BaseException as e:
    assert str(e).startswith("Failed to access NumPy array API capsule"), str(e)
    assert not str(e).startswith("argument")
else:
    raise AssertionError("no failure")
assert g.num_sites == 0
assert g.add_site([1.0]) == 0
""")
