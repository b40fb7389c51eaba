"""Pickling and copying: exact round trips of every class, the packed layout, damaged and foreign
payloads, absurd sizes under a real address-space limit, and a spawned worker process.

Graphs hold indices in 32 bits below a limit and 64 bits beyond; CI runs this file in a build
with the limit lowered (MORVANE_TEST_NARROW_LIMIT), where the graphs sized from LIMIT below
cross it.
"""

import copy
import copyreg
import math
import multiprocessing
import operator
import os
import pickle
import struct
import subprocess
import sys

import pytest

import morvane
from morvane import Basis, Boundary, Graph, Unitcell

LIMIT = int(os.environ.get("MORVANE_TEST_NARROW_LIMIT", "64"))
PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)
needs_limit = pytest.mark.skipif(bool(os.environ.get("MORVANE_SANITIZED")),
                                 reason="relies on the address-space limit")

# A quiet NaN with payload bits: only a bit-exact copy keeps them.
NAN_WITH_PAYLOAD = struct.unpack("<d", struct.pack("<Q", 0x7FF8_0000_0000_BEEF))[0]


def bits(values):
    return [struct.pack("<d", x) for x in values]


# --------------------------------------------------------------------------------------------
# What each class shows, through every query; two values are the same when these are equal.


def graph_record(g):
    return {
        "dimension": g.dimension,
        "coordinates": [bits(c) for c in g.coordinates_list()],
        "site_types": g.site_types_list(),
        "edges": g.edges_list(),
        "bond_types": g.bond_types_list(),
        "adjacency": [[(g.neighbor(s, k), g.neighbor_bond(s, k)) for k in range(g.num_neighbors(s))]
                      for s in range(g.num_sites)],
        "repr": repr(g),
    }


def basis_record(b):
    return {"dimension": b.dimension, "matrix": [bits(row) for row in b.matrix_list()]}


def unitcell_record(c):
    return {
        "dimension": c.dimension,
        "sites": [(bits(c.coordinate(s)), c.site_type(s)) for s in range(c.num_sites)],
        "bonds": [(c.bond_source(b), c.bond_target(b), c.bond_offset(b), c.bond_type(b))
                  for b in range(c.num_bonds)],
        "repr": repr(c),
    }


def record(value):
    if isinstance(value, Graph):
        return graph_record(value)
    if isinstance(value, Basis):
        return basis_record(value)
    if isinstance(value, Unitcell):
        return unitcell_record(value)
    return repr(value)


# --------------------------------------------------------------------------------------------
# The values


def honeycomb(length, boundary):
    basis = Basis([[1.0, 0.5], [0.0, math.sqrt(3) / 2]])
    cell = Unitcell(2)
    cell.add_site([0.0, 0.0])
    cell.add_site([1 / 3, 1 / 3], site_type=1)
    for offset in ([0, 0], [-1, 0], [0, -1]):
        cell.add_bond(0, 1, offset, bond_type=2)
    return Graph.from_basis_unitcell_length(basis, cell, length, boundary)


def hand_edited():
    """A lattice edited afterwards: sites appended, bonds to old and new sites (late tails),
    parallel bonds, odd coordinates and the extreme types."""
    g = Graph.simple(2, 3)
    for coordinate, kind in [([NAN_WITH_PAYLOAD, -0.0], -2**31), ([math.inf, -math.inf], 2**31 - 1),
                             ([5e-324, -1.7976931348623157e308], 7)]:
        g.add_site(coordinate, kind)
    for source, target, kind in [(9, 0, 3), (0, 9, -1), (4, 10, 2**31 - 1), (11, 10, -2**31), (9, 0, 0)]:
        g.add_bond(source, target, kind)
    return g


def ring(n):
    """n sites added one by one, each joined to the previous and to a chord partner: in the
    lowered-limit build it widens while it grows."""
    g = Graph(3)
    for s in range(n):
        g.add_site([s * 0.5, -s, 1.0 / (s + 1)], s % 4)
    for s in range(1, n):
        g.add_bond(s - 1, s, s % 3)
        if s % 3 == 0:
            g.add_bond(s, s // 2, -s)
    return g


def zero_dimensional():
    g = Graph(0)
    for kind in (4, 5, 6):
        g.add_site([], kind)
    g.add_bond(2, 0, 1)
    g.add_bond(0, 2)
    return g


def typed_chain(site_types, bond_types):
    """A chain of len(site_types) sites joined in order by bonds of the given types."""
    g = Graph(1)
    for s, t in enumerate(site_types):
        g.add_site([s / 3], t)
    for b, t in enumerate(bond_types):
        g.add_bond(b, b + 1, t)
    return g


def unitcell_with_everything():
    c = Unitcell(3)
    c.add_site([0.0, 0.5, 0.999999999999], site_type=-5)
    c.add_site([-0.0, 5e-324, 0.25], site_type=2**31 - 1)
    c.add_bond(0, 1, [0, 0, 0])
    c.add_bond(1, 1, [-(2**63), 2**63 - 1, 1], bond_type=-(2**31))
    c.add_bond(1, 0, [1, -1, 0], bond_type=9)
    return c


GRAPHS = {
    "empty": lambda: Graph(2),
    "huge dimension, no sites": lambda: Graph(2**64 - 1),
    "dimension 0": zero_dimensional,
    "fully connected": lambda: Graph.fully_connected(7),
    "parallel bonds": lambda: Graph.simple(1, 2),
    "square periodic": lambda: Graph.simple(2, 4),
    "honeycomb open": lambda: honeycomb(3, Boundary.Open),
    "honeycomb periodic": lambda: honeycomb(4, Boundary.Periodic),
    "hand edited": hand_edited,
    "one type per array": lambda: typed_chain([-3] * 5, [40000] * 4),
    "16-bit types": lambda: typed_chain([-300, 200, 0], [1000, -1000]),
    "below the narrow limit": lambda: ring(LIMIT - 1),
    "across the narrow limit": lambda: ring(LIMIT + 3),
    "lattice beyond the narrow limit": lambda: Graph.simple(2, math.isqrt(LIMIT) + 2),
}

OTHERS = {
    "basis 0": lambda: Basis([]),
    "basis 1": lambda: Basis([[-0.0]]),
    "basis 3": lambda: Basis([[1.0, NAN_WITH_PAYLOAD, 0.0], [math.inf, 2.0, -math.inf], [5e-324, 0.1, 3.0]]),
    "basis 5": lambda: Basis.simple(5),
    "unitcell empty": lambda: Unitcell(0),
    "unitcell huge dimension": lambda: Unitcell(10**12),
    "unitcell simple": lambda: Unitcell.simple(3),
    "unitcell with everything": unitcell_with_everything,
    "Open": lambda: Boundary.Open,
    "Periodic": lambda: Boundary.Periodic,
}

VALUES = {**GRAPHS, **OTHERS}

WAYS = {f"pickle protocol {p}": (lambda v, p=p: pickle.loads(pickle.dumps(v, protocol=p))) for p in PROTOCOLS}
WAYS["copy"] = copy.copy
WAYS["deepcopy"] = copy.deepcopy


@pytest.mark.parametrize("way", WAYS.values(), ids=WAYS.keys())
@pytest.mark.parametrize("make", VALUES.values(), ids=VALUES.keys())
def test_round_trip_is_exact(make, way):
    value = make()
    before = record(value)
    again = way(value)
    assert type(again) is type(value)
    assert record(again) == before
    assert record(value) == before
    if isinstance(value, Boundary):
        assert again is value      # the members stay the only two instances
    else:
        assert again is not value


@pytest.mark.parametrize("make", GRAPHS.values(), ids=GRAPHS.keys())
def test_graph_round_trip_keeps_the_index_width_out_of_the_bytes(make):
    # The unpickled graph is held compactly, at the width its counts call for; it packs to the
    # same bytes as the graph it came from, however that one was built.
    g = make()
    data = pickle.dumps(g, protocol=pickle.HIGHEST_PROTOCOL)
    again = pickle.loads(data)
    assert pickle.dumps(again, protocol=pickle.HIGHEST_PROTOCOL) == data
    assert graph_record(pickle.loads(pickle.dumps(again))) == graph_record(g)


def test_a_graph_in_a_container_is_pickled_once():
    g = hand_edited()
    a, b, basis = pickle.loads(pickle.dumps([g, g, Basis.simple(2)]))
    assert a is b and graph_record(a) == graph_record(g)
    first, second = copy.deepcopy([g, g])
    assert first is second and first is not g


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy], ids=["copy", "deepcopy"])
def test_copies_are_independent(copier):
    g = hand_edited()
    twin = copier(g)
    twin.add_site([1.0, 2.0], 3)
    twin.add_bond(0, twin.num_sites - 1, 4)
    g.add_bond(1, 2, 5)
    assert (g.num_sites, g.num_bonds) == (12, 24)
    assert (twin.num_sites, twin.num_bonds) == (13, 24)
    assert g.edges_list()[-1] == [1, 2] and twin.edges_list()[-1] == [0, 12]
    assert [g.neighbor(0, k) for k in range(g.num_neighbors(0))][-1] == 9
    assert [twin.neighbor(0, k) for k in range(twin.num_neighbors(0))][-1] == 12

    cell = unitcell_with_everything()
    cell_twin = copier(cell)
    cell_twin.add_site([0.5, 0.5, 0.5])
    cell_twin.add_bond(2, 0, [0, 0, 1])
    assert (cell.num_sites, cell.num_bonds) == (2, 3)
    assert (cell_twin.num_sites, cell_twin.num_bonds) == (3, 4)


def test_registration_is_through_copyreg_and_adds_no_member():
    for cls in (Graph, Basis, Unitcell, Boundary):
        assert cls in copyreg.dispatch_table
        assert not any(name.startswith("__reduce") or name in ("__getstate__", "__copy__", "__deepcopy__")
                       for name in vars(cls))
    assert "_pickle" not in vars(morvane)
    assert len(morvane.__all__) == 15


def test_pickles_name_the_private_reconstructors():
    restore, (payload,) = copyreg.dispatch_table[Graph](Graph(1))
    assert (restore.__module__, restore.__qualname__) == ("morvane._pickle", "graph")
    assert sys.modules["morvane._pickle"].graph is restore
    assert type(payload) is bytes
    data = pickle.dumps(Boundary.Periodic, protocol=2)
    assert b"morvane._pickle" in data and b"boundary" in data
    assert copyreg.dispatch_table[Boundary](Boundary.Periodic)[1] == (1,)


# --------------------------------------------------------------------------------------------
# The packed layout, written out independently of the module


def header(kind, dimension, sites, bonds, ends=0, site_types=(0, 0), bond_types=(0, 0), degrees=0):
    """The 48-byte header; the types are given as (bytes each, the type of all when 0 bytes)."""
    return (b"\x89MVN" + bytes([1, kind, ends, site_types[0], bond_types[0], degrees]) + bytes(6)
            + struct.pack("<3Q", dimension, sites, bonds) + struct.pack("<2i", site_types[1], bond_types[1]))


def small_graph():
    g = Graph(2)
    g.add_site([0.5, -1.0], 3)
    g.add_site([2.0, 0.0], -1)
    g.add_site([NAN_WITH_PAYLOAD, 7.0])
    g.add_bond(1, 0, 5)
    g.add_bond(2, 1)
    return g


# Coordinates at 48, bond ends at 96 (bond 1 at 104), site degrees at 112, site types at 115,
# bond types at 118.
SMALL_GRAPH_PAYLOAD = (header(3, 2, 3, 2, ends=4, site_types=(1, 0), bond_types=(1, 0), degrees=1)
                       + struct.pack("<6d", 0.5, -1.0, 2.0, 0.0, NAN_WITH_PAYLOAD, 7.0)
                       + struct.pack("<4I", 1, 0, 2, 1) + bytes([1, 2, 1]) + struct.pack("<3b", 3, -1, 0)
                       + struct.pack("<2b", 5, 0))


def payload_of(value):
    return copyreg.dispatch_table[type(value)](value)[1][0]


def test_graph_layout():
    assert payload_of(small_graph()) == SMALL_GRAPH_PAYLOAD
    assert graph_record(sys.modules["morvane._pickle"].graph(SMALL_GRAPH_PAYLOAD)) == graph_record(small_graph())


def test_graph_with_eight_byte_ends_reads_the_same():
    # Another writer may give every end 8 bytes; the graph is the same.
    wide = (edited(SMALL_GRAPH_PAYLOAD[:96], 6, b"\x08") + struct.pack("<4Q", 1, 0, 2, 1)
            + SMALL_GRAPH_PAYLOAD[112:])
    assert graph_record(sys.modules["morvane._pickle"].graph(wide)) == graph_record(small_graph())


@pytest.mark.parametrize("width, code", [(2, "H"), (4, "I"), (8, "Q")])
def test_graph_with_wider_degrees_reads_the_same(width, code):
    wider = (edited(SMALL_GRAPH_PAYLOAD[:112], 9, bytes([width])) + struct.pack(f"<3{code}", 1, 2, 1)
             + SMALL_GRAPH_PAYLOAD[115:])
    assert graph_record(sys.modules["morvane._pickle"].graph(wider)) == graph_record(small_graph())


@pytest.mark.parametrize("degree, width", [(255, 1), (256, 2), (65535, 2), (65536, 4)])
def test_degrees_take_the_fewest_bytes_that_hold_the_largest(degree, width):
    star = Graph(0)
    for _ in range(degree + 1):
        star.add_site([])
    for k in range(1, degree + 1):
        star.add_bond(0, k)
    payload = payload_of(star)
    assert payload[9] == width
    ends = 48 + 8 * degree
    code = {1: "B", 2: "H", 4: "I"}[width]
    assert payload[ends:ends + (degree + 1) * width] == struct.pack(f"<{degree + 1}{code}", degree, *[1] * degree)
    assert graph_record(sys.modules["morvane._pickle"].graph(payload)) == graph_record(star)


@pytest.mark.parametrize("types, packed, array", [
    ([], (0, 0), b""),
    ([0, 0, 0], (0, 0), b""),
    ([-7, -7], (0, -7), b""),
    ([2**31 - 1], (0, 2**31 - 1), b""),
    ([0, 127, -128], (1, 0), struct.pack("<3b", 0, 127, -128)),
    ([0, 128], (2, 0), struct.pack("<2h", 0, 128)),
    ([-129, 0], (2, 0), struct.pack("<2h", -129, 0)),
    ([32767, -32768], (2, 0), struct.pack("<2h", 32767, -32768)),
    ([32768, 0], (4, 0), struct.pack("<2i", 32768, 0)),
    ([-(2**31), 2**31 - 1], (4, 0), struct.pack("<2i", -(2**31), 2**31 - 1)),
])
def test_types_take_the_fewest_bytes_that_hold_them(types, packed, array):
    on_sites = Graph(0)
    for t in types:
        on_sites.add_site([], t)
    assert payload_of(on_sites) == (header(3, 0, len(types), 0, ends=4, site_types=packed, degrees=1)
                                    + bytes(len(types)) + array)
    on_bonds = Graph(0)
    for _ in range(len(types) + 1):
        on_bonds.add_site([])
    for k, t in enumerate(types):
        on_bonds.add_bond(k, k + 1, t)
    ends = struct.pack(f"<{2 * len(types)}I", *[v for k in range(len(types)) for v in (k, k + 1)])
    degrees = bytes([1, *[2] * (len(types) - 1), 1]) if types else bytes([0])
    assert payload_of(on_bonds) == (header(3, 0, len(types) + 1, len(types), ends=4, bond_types=packed, degrees=1)
                                    + ends + degrees + array)
    for g in (on_sites, on_bonds):
        assert graph_record(sys.modules["morvane._pickle"].graph(payload_of(g))) == graph_record(g)


def test_basis_and_unitcell_layout():
    basis = Basis([[1.0, 2.0], [3.0, 4.0]])
    assert payload_of(basis) == header(1, 2, 0, 0) + struct.pack("<4d", 1.0, 3.0, 2.0, 4.0)
    cell = Unitcell(2)
    cell.add_site([0.0, 0.5], 4)
    cell.add_site([0.25, 0.75])
    cell.add_bond(0, 1, [1, -2], 6)
    assert payload_of(cell) == (header(2, 2, 2, 1) + struct.pack("<4d", 0.0, 0.5, 0.25, 0.75)
                                + struct.pack("<2q", 1, -2) + struct.pack("<2Q", 0, 1) + struct.pack("<2i", 4, 0)
                                + struct.pack("<i", 6))


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview, pickle.PickleBuffer],
                         ids=["bytes", "bytearray", "memoryview", "PickleBuffer"])
def test_any_contiguous_buffer_is_a_payload(wrap):
    g = sys.modules["morvane._pickle"].graph(wrap(bytearray(SMALL_GRAPH_PAYLOAD)))
    assert graph_record(g) == graph_record(small_graph())


def test_out_of_band_pickling_works():
    g = hand_edited()
    buffers = []
    data = pickle.dumps(g, protocol=5, buffer_callback=buffers.append)
    assert graph_record(pickle.loads(data, buffers=buffers)) == graph_record(g)


# --------------------------------------------------------------------------------------------
# Damaged and foreign payloads


def edited(payload, offset, new):
    return payload[:offset] + new + payload[offset + len(new):]


G = SMALL_GRAPH_PAYLOAD
NEED = len(G)
COUNTS = "dimension 2, 3 sites, 2 bonds"

DAMAGED_GRAPHS = [
    ("empty", b"", "truncated graph payload: 0 bytes, shorter than the 48-byte header"),
    ("header cut", G[:20], "truncated graph payload: 20 bytes, shorter than the 48-byte header"),
    ("last byte cut", G[:-1], f"truncated graph payload: {NEED - 1} bytes, its counts ({COUNTS}) need {NEED}"),
    ("arrays cut", G[:60], f"truncated graph payload: 60 bytes, its counts ({COUNTS}) need {NEED}"),
    ("byte appended", G + b"\0",
     f"oversized graph payload: 1 byte past the end of its arrays ({NEED + 1} bytes, its counts ({COUNTS}) "
     f"need {NEED})"),
    ("payload twice", G + G,
     f"oversized graph payload: {NEED} bytes past the end of its arrays ({2 * NEED} bytes, its counts "
     f"({COUNTS}) need {NEED})"),
    ("wrong magic", b"\x89MVX" + G[4:], "not a morvane graph payload: it does not start with the magic bytes"),
    ("text", b"<LATTICES><GRAPH/></LATTICES>", "not a morvane graph payload: it does not start with the magic bytes"),
    ("other pickle", pickle.dumps([1, 2, 3]), "not a morvane graph payload: it does not start with the magic bytes"),
    ("version 2", edited(G, 4, b"\x02"), "unsupported graph payload version 2: this morvane reads version 1"),
    ("version 0", edited(G, 4, b"\x00"), "unsupported graph payload version 0: this morvane reads version 1"),
    ("basis kind", edited(G, 5, b"\x01"), "the payload holds a basis, not a graph"),
    ("unit cell kind", edited(G, 5, b"\x02"), "the payload holds a unit cell, not a graph"),
    ("unknown kind", edited(G, 5, b"\x09"), "unknown payload kind 9 where a graph payload was expected"),
    ("end width 2", edited(G, 6, b"\x02"), "malformed graph payload: bond ends of 2 bytes, expected 4 or 8"),
    ("end width 0", edited(G, 6, b"\x00"), "malformed graph payload: bond ends of 0 bytes, expected 4 or 8"),
    ("site type width 3", edited(G, 7, b"\x03"),
     "malformed graph payload: site types of 3 bytes, expected 0, 1, 2 or 4"),
    ("bond type width 8", edited(G, 8, b"\x08"),
     "malformed graph payload: bond types of 8 bytes, expected 0, 1, 2 or 4"),
    ("constant beside an array", edited(G, 40, struct.pack("<i", 5)),
     "malformed graph payload: the header gives every site the type 5, yet site types of 1 byte follow"),
    ("degree width 3", edited(G, 9, b"\x03"),
     "malformed graph payload: site degrees of 3 bytes, expected 1, 2, 4 or 8"),
    ("degree width 0", edited(G, 9, b"\x00"),
     "malformed graph payload: site degrees of 0 bytes, expected 1, 2, 4 or 8"),
    ("reserved byte", edited(G, 10, b"\x01"),
     "malformed graph payload: header byte 10 is 1, bytes 10 to 15 must be 0"),
    ("last reserved byte", edited(G, 15, b"\xff"),
     "malformed graph payload: header byte 15 is 255, bytes 10 to 15 must be 0"),
    ("one site more", edited(G, 24, struct.pack("<Q", 4)),
     f"truncated graph payload: {NEED} bytes, its counts (dimension 2, 4 sites, 2 bonds) need {NEED + 18}"),
    ("one bond fewer", edited(G, 32, struct.pack("<Q", 1)),
     f"oversized graph payload: 9 bytes past the end of its arrays ({NEED} bytes, its counts "
     f"(dimension 2, 3 sites, 1 bonds) need {NEED - 9})"),
    ("dimension 3", edited(G, 16, struct.pack("<Q", 3)),
     f"truncated graph payload: {NEED} bytes, its counts (dimension 3, 3 sites, 2 bonds) need {NEED + 24}"),
    ("end beyond the sites", edited(G, 96, struct.pack("<2I", 1, 3)),
     "inconsistent graph payload: bond 0 ends at site 3, beyond the 3 sites"),
    ("first end beyond the sites", edited(G, 104, struct.pack("<I", 2**32 - 1)),
     "inconsistent graph payload: bond 1 ends at site 4294967295, beyond the 3 sites"),
    ("self loop", edited(G, 104, struct.pack("<2I", 2, 2)), "inconsistent graph payload: bond 1 joins site 2 to itself"),
    ("degrees too many", edited(G, 112, bytes([1, 2, 2])),
     "inconsistent graph payload: the site degrees add up to more than the 4 ends of the 2 bonds"),
    ("a huge degree", edited(G[:112], 9, b"\x08") + struct.pack("<3Q", 2**64 - 1, 2, 1) + G[115:],
     "inconsistent graph payload: the site degrees add up to more than the 4 ends of the 2 bonds"),
    ("degrees too few", edited(G, 112, bytes([1, 1, 1])),
     "inconsistent graph payload: the site degrees add up to 3, the 2 bonds have 4 ends"),
    ("degrees swapped", edited(G, 112, bytes([2, 1, 1])),
     "inconsistent graph payload: site 0 has degree 1 by its bonds, 2 by the packed degrees"),
    ("a degree short", edited(G, 112, bytes([0, 2, 2])),
     "inconsistent graph payload: site 0 has degree 1 by its bonds, 0 by the packed degrees"),
    ("a degree past the end", edited(G, 112, bytes([1, 3, 0])),
     "inconsistent graph payload: site 1 has degree 2 by its bonds, 3 by the packed degrees"),
    ("bad bond and bad degrees", edited(edited(G, 112, bytes([1, 3, 0])), 104, struct.pack("<I", 7)),
     "inconsistent graph payload: bond 1 ends at site 7, beyond the 3 sites"),
]


@pytest.mark.parametrize("payload, message", [c[1:] for c in DAMAGED_GRAPHS], ids=[c[0] for c in DAMAGED_GRAPHS])
def test_damaged_graph_payload_is_refused_with_its_fault(payload, message):
    with pytest.raises(ValueError) as info:
        sys.modules["morvane._pickle"].graph(payload)
    assert str(info.value) == message


class Forged:
    """An object that pickles as a call of one of morvane's reconstructors with any argument."""

    def __init__(self, name, payload):
        self.name, self.payload = name, payload

    def __reduce__(self):
        return getattr(sys.modules["morvane._pickle"], self.name), (self.payload,)


def test_damaged_payload_inside_a_pickle_raises_from_loads():
    data = pickle.dumps({"lattice": Forged("graph", G[:-3])})
    with pytest.raises(ValueError, match="^truncated graph payload: "):
        pickle.loads(data)
    # a good payload in the same place loads
    assert graph_record(pickle.loads(pickle.dumps(Forged("graph", G)))) == graph_record(small_graph())


# Coordinates at 48 (site 1 at 56), offsets at 64, ends at 80 (bond 1 at 96), types at 112.
C = (header(2, 1, 2, 2) + struct.pack("<2d", 0.0, 0.5) + struct.pack("<2q", 1, -1) + struct.pack("<4Q", 0, 1, 1, 1)
     + struct.pack("<2i", 0, 0) + struct.pack("<2i", 0, 0))
B = header(1, 2, 0, 0) + struct.pack("<4d", 1.0, 0.0, 0.0, 1.0)

DAMAGED_OTHERS = [
    ("unitcell", "coordinate 1", edited(C, 56, struct.pack("<d", 1.0)),
     "inconsistent unit cell payload: site 1 has the coordinate 1, outside [0, 1)"),
    ("unitcell", "coordinate below 0", edited(C, 48, struct.pack("<d", -1e-300)),
     "inconsistent unit cell payload: site 0 has the coordinate -1e-300, outside [0, 1)"),
    ("unitcell", "coordinate nan", edited(C, 48, struct.pack("<d", math.nan)),
     "inconsistent unit cell payload: site 0 has the coordinate nan, outside [0, 1)"),
    ("unitcell", "end beyond the sites", edited(C, 104, struct.pack("<Q", 2)),
     "inconsistent unit cell payload: bond 1 ends at site 2, beyond the 2 sites"),
    ("unitcell", "cut", C[:-1],
     f"truncated unit cell payload: {len(C) - 1} bytes, its counts (dimension 1, 2 sites, 2 bonds) need {len(C)}"),
    ("unitcell", "graph width byte", edited(C, 6, b"\x04"),
     "malformed unit cell payload: header byte 6 is 4, bytes 6 to 15 must be 0"),
    ("unitcell", "graph type constant", edited(C, 44, struct.pack("<i", 1)),
     "malformed unit cell payload: header bytes 40 to 47 must be 0"),
    ("unitcell", "graph kind", G, "the payload holds a graph, not a unit cell"),
    ("basis", "sites", edited(B, 24, struct.pack("<Q", 3)),
     "inconsistent basis payload: a basis has no sites or bonds, the header counts 3 sites and 0 bonds"),
    ("basis", "extra", B + b"\0" * 8,
     f"oversized basis payload: 8 bytes past the end of its arrays ({len(B) + 8} bytes, its counts "
     f"(dimension 2) need {len(B)})"),
    ("basis", "cut", B[:-8], f"truncated basis payload: {len(B) - 8} bytes, its counts (dimension 2) need {len(B)}"),
    ("basis", "unit cell kind", C, "the payload holds a unit cell, not a basis"),
    ("boundary", "kind 2", 2, "unknown boundary kind 2: 0 is Open, 1 is Periodic"),
    ("boundary", "kind -1", -1, "unknown boundary kind -1: 0 is Open, 1 is Periodic"),
]


@pytest.mark.parametrize("kind, payload, message", [(c[0],) + c[2:] for c in DAMAGED_OTHERS],
                         ids=[f"{c[0]} {c[1]}" for c in DAMAGED_OTHERS])
def test_damaged_payloads_of_the_other_classes(kind, payload, message):
    with pytest.raises(ValueError) as info:
        getattr(sys.modules["morvane._pickle"], kind)(payload)
    assert str(info.value) == message


def test_the_unitcell_and_basis_fixtures_are_valid():
    # the damaged payloads above differ from these in the one place they name
    cell = sys.modules["morvane._pickle"].unitcell(C)
    assert [cell.coordinate(s) for s in range(2)] == [[0.0], [0.5]]
    assert [(cell.bond_source(b), cell.bond_target(b), cell.bond_offset(b)) for b in range(2)] == \
        [(0, 1, [1]), (1, 1, [-1])]
    assert sys.modules["morvane._pickle"].basis(B).matrix_list() == [[1.0, 0.0], [0.0, 1.0]]


@pytest.mark.parametrize("argument", [42, "\x89MVN", None, [0x89, 77, 86, 78]], ids=["int", "str", "None", "list"])
def test_payload_must_be_bytes_like(argument):
    # The interpreter's refusal, with the parameter's name in front.
    with pytest.raises(TypeError) as info:
        sys.modules["morvane._pickle"].graph(argument)
    assert str(info.value).startswith("argument 'payload': ") and type(argument).__name__ in str(info.value)


# --------------------------------------------------------------------------------------------
# Absurd sizes: refused by the storage guard before anything is allocated


HUGE = [
    ("graph", header(3, 2, 10**15, 0, ends=4, degrees=1), "cannot allocate a graph of 1000000000000000 sites of dimension 2"),
    ("graph", header(3, 0, 0, 2**62, ends=4, degrees=1), "cannot allocate a graph of 0 sites of dimension 0 and 4611686018427387904"),
    ("graph", header(3, 2**64 - 1, 2, 0, ends=8, degrees=1), "cannot allocate a graph of 2 sites of dimension 18446744073709551615"),
    ("graph", header(3, 1, 2**64 - 1, 2**64 - 1, ends=4, degrees=1), "cannot allocate graph bonds: "),
    ("unitcell", header(2, 10**12, 10**6, 0), "cannot allocate a unit cell of 1000000 sites of dimension"),
    ("unitcell", header(2, 3, 1, 10**15), "cannot allocate a unit cell of 1 sites of dimension 3 and"),
    ("basis", header(1, 10**10, 0, 0), "cannot allocate a basis of dimension 10000000000"),
    ("basis", header(1, 2**33, 0, 0), "cannot allocate a basis of dimension 8589934592"),
]


@pytest.mark.parametrize("kind, payload, start", HUGE, ids=[f"{k} {p[8:].hex()}" for k, p, _ in HUGE])
def test_payload_claiming_absurd_sizes_raises_memory_error(kind, payload, start):
    with pytest.raises(MemoryError) as info:
        getattr(sys.modules["morvane._pickle"], kind)(payload)
    assert str(info.value).startswith(start), info.value
    name = {"graph": "Graph", "unitcell": "Unitcell", "basis": "Basis"}[kind]
    assert info.value.__notes__ == [f"asked for by a pickled {name} of 48 bytes"]


@needs_limit
def test_huge_claims_are_refused_before_allocating_under_a_memory_limit(run_in_subprocess):
    # 10^8 sites need about 8 GB: within a large machine, beyond the child's 2 GiB of address
    # space; the header alone must not make the process grow.
    run_in_subprocess(f"""
        import resource, struct, sys
        import morvane
        restore = sys.modules["morvane._pickle"].graph
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        for payload in {[header(3, 2, n, m, ends=4, degrees=1) for n, m in [(10**8, 2 * 10**8), (10**15, 0), (10, 2**62)]]!r}:
            try:
                restore(payload)
            except MemoryError as e:
                assert str(e).startswith("cannot allocate a graph of "), e
            else:
                raise AssertionError("unpacked")
        assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 50 * 1024
        # the interpreter and the module keep working
        g = morvane.Graph.simple(2, 300)
        assert morvane.Graph.simple(2, 3).num_bonds == 18 and len([0] * 10**6) == 10**6
    """, memory_limit=2 << 30, timeout=60)


@needs_limit
def test_real_payload_larger_than_the_memory_left_is_refused(run_in_subprocess):
    # A complete, valid payload of a graph that would hold about 80 MB, unpickled by a process
    # with 48 MB of address space left: MemoryError, and the process goes on.
    run_in_subprocess("""
        import os, pickle, resource
        import morvane
        data = pickle.dumps(morvane.Graph.simple(2, 1000), protocol=5)
        with open("/proc/self/statm") as f:
            in_use = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
        resource.setrlimit(resource.RLIMIT_AS, (in_use + (48 << 20), resource.RLIM_INFINITY))
        try:
            pickle.loads(data)
        except MemoryError as e:
            assert str(e).startswith("cannot allocate a graph of 1000000 sites of dimension 2 and 2000000 bonds"), e
            assert str(e).endswith(" bytes of memory the system can still give"), e
        else:
            raise AssertionError("unpickled")
        assert pickle.loads(pickle.dumps(morvane.Graph.simple(2, 30))).num_sites == 900
    """, timeout=60)


# --------------------------------------------------------------------------------------------
# Fresh processes


def test_fresh_process_unpickles_without_importing_morvane_first(run_in_subprocess):
    g, cell = hand_edited(), unitcell_with_everything()
    data = pickle.dumps([g, Basis.simple(3), cell, Boundary.Open, Boundary.Open], protocol=2)
    proc = run_in_subprocess(f"""
        import pickle, sys
        assert "morvane" not in sys.modules
        g, basis, cell, a, b = pickle.loads({data!r})
        import morvane
        assert a is b is morvane.Boundary.Open
        assert sorted(m for m in sys.modules if m.startswith("morvane")) == ["morvane", "morvane._pickle"]
        assert "_pickle" not in vars(morvane)
        print(g.to_xml("g"))
        print(cell.to_xml("c"))
        print(basis.matrix_list())
    """)
    assert proc.stdout == f"{g.to_xml('g')}\n{cell.to_xml('c')}\n{Basis.simple(3).matrix_list()}\n"


def test_private_module_imports_by_name_in_a_fresh_process(run_in_subprocess):
    run_in_subprocess("""
        import importlib, sys
        private = importlib.import_module("morvane._pickle")
        import morvane
        assert private is sys.modules["morvane._pickle"]
        assert private.graph.__module__ == "morvane._pickle"
        assert [k for k in vars(morvane) if not k.startswith("__")] == [k for k in morvane.__all__[1:]]
    """)


def test_spawned_worker_receives_and_returns_values():
    g, cell = hand_edited(), unitcell_with_everything()
    basis = Basis([[1.0, 0.5], [0.0, math.sqrt(3) / 2]])
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        # the worker unpickles the graph, runs a method on it and sends the answer back
        assert pool.apply(operator.methodcaller("to_xml", "g"), (g,)) == g.to_xml("g")
        # the worker sends the values back: unpickled there, pickled again, unpickled here
        back = pool.apply(tuple, ([g, basis, cell, Boundary.Periodic],))
    assert graph_record(back[0]) == graph_record(g)
    assert basis_record(back[1]) == basis_record(basis)
    assert unitcell_record(back[2]) == unitcell_record(cell)
    assert back[3] is Boundary.Periodic
