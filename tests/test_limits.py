"""Absurd sizes: refused with MemoryError before any work, in a process with little address space."""

import importlib.util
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


# Documents of a few dozen bytes that ask for gigabytes: each is refused before anything is
# allocated, whatever the machine could hold.
SMALL_DOCUMENTS = [
    ("graph", '<LATTICES><GRAPH name="x" dimension="1" vertices="500000000"/></LATTICES>'),
    ("unitcell", '<LATTICES><UNITCELL name="x" dimension="625000000"><VERTEX/></UNITCELL></LATTICES>'),
    ("unitcell", '<LATTICES><UNITCELL name="x" dimension="2" vertices="300000000"/></LATTICES>'),
    ("unitcell", '<LATTICES><UNITCELL name="x" dimension="300000000" vertices="2"><EDGE>'
                 '<SOURCE vertex="1" offset="0 0"/><TARGET vertex="2" offset="1 0"/></EDGE></UNITCELL></LATTICES>'),
    ("unitcell", '<LATTICES><UNITCELL name="x" dimension="1250000000"><VERTEX/></UNITCELL></LATTICES>'),
    ("unitcell", '<LATTICES><UNITCELL name="x" dimension="56312508"><EDGE><SOURCE vertex="1"/>'
                 '<TARGET vertex="2"/></EDGE></UNITCELL></LATTICES>'),
    # many small requests that add up: 700 sites of 4096 zeros each from 7 kB of text
    ("unitcell", '<LATTICES><UNITCELL name="x" dimension="4096">' + "<VERTEX/>" * 700 + "</UNITCELL></LATTICES>"),
]


@pytest.mark.parametrize("kind, document", SMALL_DOCUMENTS)
def test_small_document_asking_for_gigabytes_is_refused_at_once(run_in_subprocess, tmp_path, kind, document):
    path = tmp_path / "doc.xml"
    run_in_subprocess(f"""
        import resource
        import morvane
        document = {document!r}
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        try:
            morvane.read_{kind}_from_string(document, "x")
        except MemoryError as e:
            message = str(e)
        else:
            raise AssertionError("read")
        grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before  # KiB
        assert grown < 100 * 1024, grown
        assert message.startswith("cannot allocate "), message
        assert f"a document of {{len(document)}} bytes" in message, message
        # the same through a file
        with open({str(path)!r}, "w") as f:
            f.write(document)
        try:
            morvane.read_{kind}_from_file({str(path)!r}, "x")
        except MemoryError:
            pass
        else:
            raise AssertionError("read")
        assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 100 * 1024
    """, memory_limit=LIMIT, timeout=60)


# The same documents with smaller numbers stay within the bound and read exactly as before.
BELOW_THE_BOUND = [
    ("graph", '<LATTICES><GRAPH name="x" dimension="1" vertices="1000000"/></LATTICES>', None),
    ("unitcell", '<LATTICES><UNITCELL name="x" dimension="100000"><VERTEX/></UNITCELL></LATTICES>', None),
    ("unitcell", '<LATTICES><UNITCELL name="x" dimension="100000" vertices="2"><EDGE>'
                 '<SOURCE vertex="1" offset="0 0"/><TARGET vertex="2" offset="1 0"/></EDGE></UNITCELL></LATTICES>',
     (ValueError, "dimension mismatch: SOURCE offset dimension mismatch")),
    ("unitcell", '<LATTICES><UNITCELL name="x" dimension="1000000"><EDGE><SOURCE vertex="1"/>'
                 '<TARGET vertex="2"/></EDGE></UNITCELL></LATTICES>',
     (RuntimeError, "morvane-core panicked")),
    ("unitcell", '<LATTICES><UNITCELL name="x" dimension="4096">' + "<VERTEX/>" * 600 + "</UNITCELL></LATTICES>",
     None),
]


@pytest.mark.parametrize("kind, document, failure", BELOW_THE_BOUND)
def test_document_within_the_bound_reads_as_before(kind, document, failure):
    import morvane
    read = getattr(morvane, f"read_{kind}_from_string")
    if failure is None:
        value = read(document, "x")
        assert value.num_sites in (600, 10**6, 1)
    else:
        with pytest.raises(failure[0]) as info:
            read(document, "x")
        assert str(info.value) == failure[1]


def test_large_documents_written_by_the_library_read_back():
    np = pytest.importorskip("numpy")
    import morvane
    g = morvane.Graph.simple(2, 1000)  # 10**6 sites, 2 * 10**6 bonds
    back = morvane.read_graph_from_string(g.to_xml("big"), "big")
    assert (back.num_sites, back.num_bonds) == (10**6, 2 * 10**6)
    assert np.array_equal(back.coordinates(), g.coordinates())
    assert np.array_equal(back.edges(), g.edges())

    counted = morvane.read_unitcell_from_string(
        '<LATTICES><UNITCELL name="c" dimension="3" vertices="100000"/></LATTICES>', "c")
    listed = morvane.read_unitcell_from_string(
        '<LATTICES><UNITCELL name="c" dimension="3">' + "<VERTEX/>" * 10**5 + "</UNITCELL></LATTICES>", "c")
    for cell in (counted, listed):
        assert cell.num_sites == 10**5 and cell.coordinate(99999) == [0.0, 0.0, 0.0]


# The guard compares requests of 32 MiB and more with what the system can still give, the address
# space left under RLIMIT_AS among it. The child leaves itself HEADROOM bytes of address space, so
# that a machine with only that much left is played without allocating gigabytes.
HEADROOM = 128 << 20
RESERVE = 64 << 20  # what the guard keeps free: max(64 MiB, 1/32 of what is left)
ADDRESS_SPACE_LEFT = f"""
    import math, os, resource
    import morvane
    from morvane import Basis, Graph, Unitcell, write_graph_to_string
    def leave_address_space(headroom):
        with open("/proc/self/statm") as f:
            in_use = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
        resource.setrlimit(resource.RLIMIT_AS, (in_use + headroom, resource.RLIM_INFINITY))
    def refused_by_guard(call):
        try:
            call()
        except MemoryError as e:
            assert str(e).endswith(" bytes of memory the system can still give"), e
            return True
        return False
    side = lambda margin: math.isqrt(({HEADROOM} + margin) // 8)   # Basis.simple(side): side**2 doubles
    reserve = {RESERVE}
"""


@needs_limit
@pytest.mark.parametrize("request_text, allowed", [
    ("Basis.simple(side(-reserve - (16 << 20)))", True),   # leaves 16 MiB more than the reserve
    ("Basis.simple(side(-reserve + (16 << 20)))", False),  # fits, but eats 16 MiB into the reserve
    ("Basis.simple(side(16 << 20))", False),               # 16 MiB over what is left
    ("Unitcell.simple(side(-reserve - (16 << 20)))", True),
    ("Unitcell.simple(side(-reserve + (16 << 20)))", False),
    ("Unitcell.simple(side(16 << 20))", False),
    ("Graph.fully_connected(1500)", True),    # about 32 MB
    ("Graph.fully_connected(3500)", False),   # about 170 MB
    ("Graph.simple(2, 1500)", False),         # about 180 MB
    ("write_graph_to_string('g', Graph.simple(2, 200))", True),  # below the size that is checked
])
def test_requests_are_held_against_the_memory_left(run_in_subprocess, request_text, allowed):
    run_in_subprocess(ADDRESS_SPACE_LEFT + f"""
    leave_address_space({HEADROOM})
    assert refused_by_guard(lambda: {request_text}) is not {allowed}
    """, timeout=60)


@needs_limit
def test_documents_ask_for_the_memory_left_too(run_in_subprocess):
    run_in_subprocess(ADDRESS_SPACE_LEFT + f"""
    g = Graph.simple(2, 1000)
    # a document big enough for its bound to allow the sites (160 MB), on a machine without room
    document = '<LATTICES><GRAPH name="x" dimension="1" vertices="10000000"/></LATTICES>' + " " * 300000
    leave_address_space({HEADROOM})
    # the writer's text (about 160 MB) is refused before any of it is written
    try:
        g.to_xml("g")
    except MemoryError as e:
        assert str(e).startswith("cannot allocate document text: "), e
    else:
        raise AssertionError("written")
    assert refused_by_guard(lambda: morvane.read_graph_from_string(document, "x"))
    """, timeout=60)


@needs_limit
def test_address_space_limit_is_read(run_in_subprocess):
    # 15000 sites ask for about 5.8 GB: within the machine, beyond the child's 2 GiB of address
    # space. The guard refuses it from the limit instead of the allocation failing part way.
    run_in_subprocess("""
        from morvane import Graph
        try:
            Graph.fully_connected(15000)
        except MemoryError as e:
            assert "the system can still give" in str(e), e
        else:
            raise AssertionError("built")
        assert Graph.fully_connected(1000).num_bonds == 499500
    """, memory_limit=LIMIT, timeout=60)



@needs_limit
@pytest.mark.parametrize("setup, request_text, what", [
    # too small for the guard to ask what is left: the allocation itself fails, and says so, from
    # the big-array allocator or from wherever else the failure is caught
    ("", "Unitcell.simple(1900)", ("array storage", "memory")),  # 29 MB of bond offsets
    ("", "Basis.simple(1900)", ("array storage", "memory")),
    # the exports ask the guard for what the interpreter's objects or NumPy's array will take
    ("g = Graph.fully_connected(1000)", "g.edges_list()", ("a list",)),
    pytest.param("g = Graph.simple(2, 1500)", "g.coordinates()", ("a NumPy array",),
                 marks=pytest.mark.skipif(importlib.util.find_spec("numpy") is None, reason="needs NumPy")),
])
def test_memory_error_says_what_and_how_much(run_in_subprocess, setup, request_text, what):
    # The child leaves itself 16 MiB of address space, too little for any of these.
    run_in_subprocess(ADDRESS_SPACE_LEFT + f"""
    {setup}
    leave_address_space(16 << 20)
    try:
        {request_text}
    except MemoryError as e:
        message = str(e)
    else:
        raise AssertionError("allocated")
    assert message.startswith(tuple(f"cannot allocate {{w}}: " for w in {what!r})), message
    assert message.endswith(" bytes of memory the system can still give"), message
    """, timeout=60)
