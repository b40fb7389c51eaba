"""Absurd sizes: refused with MemoryError before any work, in a process with little address space."""

import os

import pytest

# Sizes that the machine could hold but the child's address space cannot: they are refused by the
# allocation failing, which the sanitized run (no address-space limit there) cannot show.
needs_limit = pytest.mark.skipif(bool(os.environ.get("MORVANE_SANITIZED")),
                                 reason="relies on the address-space limit")

LIMIT = 2 << 30  # 2 GiB of address space for the child interpreter

# Each request needs far more than the limit: either its size does not fit in 64 bits, or it is
# larger than the machine, or its first array alone is larger than the limit.
ABSURD = [
    "Graph.fully_connected(10**6)",
    "Graph.fully_connected(10**5)",
    pytest.param("Graph.fully_connected(15000)", marks=needs_limit),
    "Graph.fully_connected(2**64 - 1)",
    "Graph.simple(3, 10**6)",
    "Graph.simple(2, 10**5)",
    pytest.param("Graph.simple(2, 8000)", marks=needs_limit),
    "Graph.simple(64, 2)",
    "Graph.simple(10**10, 2)",
    "Basis.simple(10**10)",
    "Basis.simple(10**5)",
    "Basis.simple(2**64 - 1)",
    "Unitcell.simple(10**10)",
    "Unitcell.simple(10**5)",
    "Graph.from_basis_unitcell_extent(Basis.simple(3), Unitcell.simple(3), [2**32, 2**32, 2], [Open] * 3)",
    "Graph.from_basis_unitcell_extent(Basis.simple(2), Unitcell.simple(2), [2**62, 4], [Periodic] * 2)",
    "Graph.from_basis_unitcell_extent(Basis.simple(2), Unitcell.simple(2), [2**63 - 1, 2**63 - 1], [Open] * 2)",
    "Graph.from_basis_unitcell_extent(Basis.simple(1), Unitcell.simple(1), [2**40], [Periodic])",
    "Graph.from_basis_unitcell_length(Basis.simple(2), Unitcell.simple(2), 2**32, Open)",
    "Graph.from_basis_unitcell_length(Basis.simple(4), Unitcell.simple(4), 2**16, Periodic)",
    "Graph.from_basis_unitcell_extent(Basis([[1.0]]), many_sites(), [2**60], [Open])",
]


@pytest.mark.parametrize("request_text", ABSURD)
def test_absurd_sizes_raise_memory_error(run_in_subprocess, request_text):
    run_in_subprocess(f"""
        from morvane import Basis, Boundary, Graph, Unitcell
        Open, Periodic = Boundary.Open, Boundary.Periodic

        def many_sites():
            u = Unitcell(1)
            for k in range(64):
                u.add_site([k / 64])
            u.add_bond(0, 63, [1])
            return u

        try:
            {request_text}
        except MemoryError:
            pass
        else:
            raise AssertionError("no MemoryError")

        # the interpreter and the module keep working, and the arguments are free again
        basis, cell = Basis.simple(2), Unitcell.simple(2)
        g = Graph.from_basis_unitcell_length(basis, cell, 3, Periodic)
        assert repr(g) == "Graph(dimension=2, num_sites=9, num_bonds=18)"
        cell.add_site([0.5, 0.5])
        g.add_bond(0, 4)
        assert sum(range(10**6)) == 499999500000
        assert len([0] * 10**6) == 10**6
    """, memory_limit=LIMIT, timeout=60)


def test_huge_dimensions_without_storage(run_in_subprocess):
    run_in_subprocess("""
        from morvane import Basis, Boundary, Graph, Unitcell

        u = Unitcell(10**12)
        assert repr(u) == "Unitcell(dimension=1000000000000, num_sites=0, num_bonds=0)"
        assert u.max_neighbors() == 0
        try:
            u.add_site([0.5])
        except ValueError as e:
            assert str(e) == "site coordinate dimension mismatch: expected 1000000000000, got 1", e
        else:
            raise AssertionError("accepted")

        g = Graph(2**64 - 1)
        try:
            g.add_site([0.5, 0.5])
        except ValueError as e:
            assert str(e) == "site coordinate dimension mismatch: expected 18446744073709551615, got 2", e
        else:
            raise AssertionError("accepted")
        assert g.coordinates_list() == [] and g.num_sites == 0

        try:
            Graph.from_basis_unitcell_length(Basis.simple(2), u, 2, Boundary.Open)
        except ValueError as e:
            assert str(e) == "basis and unitcell dimensions must match", e
        else:
            raise AssertionError("accepted")
    """, memory_limit=LIMIT, timeout=60)


@pytest.mark.parametrize("request_text", [
    "Graph.from_basis_unitcell_extent(Basis.simple(2), Unitcell(2), [2**31, 2**31], [Open, Periodic])",
    "Graph.from_basis_unitcell_length(Basis.simple(3), Unitcell(3), 2**21, Periodic)",
    "Graph.from_basis_unitcell_extent(Basis.simple(1), Unitcell(1), [2**63 - 1], [Open])",
])
def test_cell_without_sites_gives_an_empty_graph_at_once(run_in_subprocess, request_text):
    # no site means no bond: however many cells there are, nothing is visited
    run_in_subprocess(f"""
        from morvane import Basis, Boundary, Graph, Unitcell
        Open, Periodic = Boundary.Open, Boundary.Periodic
        g = {request_text}
        assert (g.num_sites, g.num_bonds) == (0, 0), g
        assert g.coordinates_list() == [] and g.edges_list() == []
    """, memory_limit=LIMIT, timeout=60)
