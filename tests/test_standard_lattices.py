"""The standard lattices of morvane_lattices against textbook physics and an independent Bloch
calculation, their lookups, bad input, and the shipped document against its generator."""

import importlib.util
import itertools
import math
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

np = pytest.importorskip("numpy")  # morvane_lattices computes with NumPy throughout

import morvane  # noqa: E402
import morvane_lattices as ml  # noqa: E402
from morvane import Boundary
from morvane_lattices import _entries

ROOT = Path(__file__).resolve().parent.parent
GENERATOR = ROOT / "tools" / "make_standard_lattices.py"

S2, S3 = math.sqrt(2), math.sqrt(3)

# Textbook neighbour shells, written from the lattices' physics (spacing 1 for the chain, square,
# triangular lattice and simple cubic; the 2-D decorated lattices on a Bravais lattice of spacing
# 1; cube edge 1 for bcc, fcc, diamond and pyrochlore): per shell its distance and the number of
# neighbours of a site of each sublattice (one number when all sublattices agree).
SHELLS = {
    "chain":        [(1, 2), (2, 2), (3, 2)],
    "square":       [(1, 4), (S2, 4), (2, 4)],
    "triangular":   [(1, 6), (S3, 6), (2, 6)],
    "honeycomb":    [(1 / S3, 3), (1, 6), (2 / S3, 3)],
    "kagome":       [(1 / 2, 4), (S3 / 2, 4), (1, 6)],      # third: 2 across hexagons + 4 along lines
    "lieb":         [(1 / 2, (4, 2, 2)), (S2 / 2, (0, 4, 4)), (1, 4)],
    "simple_cubic": [(1, 6), (S2, 12), (S3, 8)],
    "bcc":          [(S3 / 2, 8), (1, 6), (S2, 12)],
    "fcc":          [(1 / S2, 12), (1, 6), (math.sqrt(3 / 2), 24)],
    "diamond":      [(S3 / 4, 4), (1 / S2, 12), (math.sqrt(11) / 4, 12)],
    "pyrochlore":   [(S2 / 4, 6), (math.sqrt(6) / 4, 12), (S2 / 2, 12)],   # third: 6 + 6
}
SUBLATTICES = {"honeycomb": 2, "kagome": 3, "lieb": 3, "diamond": 2, "pyrochlore": 4}
DIMENSION = {"chain": 1, "square": 2, "triangular": 2, "honeycomb": 2, "kagome": 2, "lieb": 2,
             "simple_cubic": 3, "bcc": 3, "fcc": 3, "diamond": 3, "pyrochlore": 3}


def expected_coordination(name, order):
    z = SHELLS[name][order][1]
    return list(z) if isinstance(z, tuple) else [z] * SUBLATTICES.get(name, 1)


def load_generator():
    spec = importlib.util.spec_from_file_location("make_standard_lattices", GENERATOR)
    module = importlib.util.module_from_spec(spec)
    sys.modules[spec.name] = module   # its dataclasses look their module up there
    try:
        spec.loader.exec_module(module)
    finally:
        del sys.modules[spec.name]
    return module


# --- the document -------------------------------------------------------------------------------

def test_shipped_document_is_the_generators_output():
    text = load_generator().document()
    assert ml.path().read_text(encoding="utf-8") == text, "installed document is stale: rebuild"
    assert (ROOT / "python" / "morvane_lattices" / "standard_lattices.xml").read_text(encoding="utf-8") == text, \
        "run python tools/make_standard_lattices.py"


def test_names_match_the_document_and_the_generator():
    root = ET.parse(ml.path()).getroot()
    assert root.tag == "LATTICES"
    for kind in ("LATTICE", "UNITCELL"):
        assert tuple(e.get("name") for e in root.iter(kind)) == ml.names()
    assert tuple(g.name for g in load_generator().LATTICES) == ml.names()
    assert set(ml.names()) == set(SHELLS)


def test_morvane_keeps_its_fifteen_names_and_the_package_is_typed():
    assert len(morvane.__all__) == 15
    assert not any(hasattr(morvane, n) for n in ml.__all__)
    assert (Path(ml.__file__).parent / "py.typed").is_file()


def test_damaged_document_fails_with_morvanes_reader_message(tmp_path, monkeypatch):
    broken = tmp_path / "standard_lattices.xml"
    broken.write_text(ml.path().read_text(encoding="utf-8")[:-30], encoding="utf-8")
    monkeypatch.setattr(_entries, "DOCUMENT", broken)
    _entries._load.cache_clear()
    try:
        with pytest.raises(ValueError, match=r"^XML parse error: "):
            ml.unitcell("square")
        monkeypatch.setattr(_entries, "DOCUMENT", tmp_path / "missing.xml")
        with pytest.raises(OSError, match=r"^I/O error: "):
            ml.basis("square")
    finally:
        _entries._load.cache_clear()


# --- geometry against the textbook --------------------------------------------------------------

@pytest.mark.parametrize("name", list(SHELLS))
def test_shells_are_complete_and_at_textbook_distances(name):
    """On an open box every pair of sites within the third-shell distance is bonded exactly once,
    with the type of its shell, and every bond has its shell's textbook length."""
    g = ml.graph(name, 4 if DIMENSION[name] > 1 else 9, "open", max_order=3)
    xy = g.coordinates()
    distance = np.linalg.norm(xy[:, None, :] - xy[None, :, :], axis=-1)
    shells = np.array([r for r, _ in SHELLS[name]])
    bonds = {}
    for (a, b), t in zip(g.edges_list(), g.bond_types_list()):
        key = (min(a, b), max(a, b))
        assert key not in bonds, f"pair {key} bonded twice"
        bonds[key] = t
        assert distance[a, b] == pytest.approx(shells[t], rel=1e-12)
    i, j = np.nonzero(np.triu(distance <= shells[-1] * (1 + 1e-9), k=1))
    assert set(zip(i.tolist(), j.tolist())) == set(bonds)
    # nothing is closer than the nearest-neighbour distance
    off_diagonal = distance[~np.eye(len(xy), dtype=bool)]
    assert off_diagonal.min() == pytest.approx(shells[0], rel=1e-12)


@pytest.mark.parametrize("name, order", [(n, k) for n in SHELLS for k in range(3)])
def test_coordination_numbers(name, order):
    # 7 cells per direction: every neighbour up to the third shell is a distinct site.
    g = ml.graph(name, 7, max_order=order + 1)
    types = g.site_types_list()
    ends = g.edges_list()
    bond_types = g.bond_types_list()
    neighbours = [set() for _ in range(g.num_sites)]
    for (a, b), t in zip(ends, bond_types):
        if t == order:
            neighbours[a].add(b)
            neighbours[b].add(a)
    expected = expected_coordination(name, order)
    assert [len(neighbours[s]) for s in range(g.num_sites)] == [expected[t] for t in types]
    assert sorted(set(bond_types)) == list(range(order + 1))


# --- spectrum against Bloch's theorem -----------------------------------------------------------

def bloch_spectrum(name, extent, max_order):
    """Eigenvalues of H(q)_{st} = sum over cell bonds s -> t of exp(i q·offset) (plus the
    reverse), for the momenta q_i = 2 pi m_i / L_i the periodic box allows. A bond from a site to
    its own image at an offset that is a multiple of the box is a self loop, which the lattice
    leaves out; so does this sum."""
    cell = ml.unitcell(name, max_order)
    n, d = cell.num_sites, cell.dimension
    bonds = []
    for k in range(cell.num_bonds):
        s, t, o = cell.bond_source(k), cell.bond_target(k), np.array(cell.bond_offset(k))
        if s == t and all(x % e == 0 for x, e in zip(o, extent)):
            continue
        bonds.append((s, t, o))
    values = []
    for m in itertools.product(*(range(e) for e in extent)):
        q = 2 * np.pi * np.array(m) / np.array(extent)
        h = np.zeros((n, n), dtype=complex)
        for s, t, o in bonds:
            phase = np.exp(1j * q @ o) if d else 1.0
            h[s, t] += phase
            h[t, s] += np.conj(phase)
        values.extend(np.linalg.eigvalsh(h))
    return np.sort(values)


def adjacency_spectrum(g):
    a = np.zeros((g.num_sites, g.num_sites))
    for s, t in g.edges_list():   # parallel bonds count twice
        a[s, t] += 1
        a[t, s] += 1
    return np.linalg.eigvalsh(a)


EXTENTS = {1: [[1], [2], [5]], 2: [[1, 3], [2, 2], [3, 4]], 3: [[1, 2, 2], [2, 2, 3], [3, 3, 3]]}


@pytest.mark.parametrize("name, max_order", [(n, k) for n in SHELLS for k in (1, 2, 3)])
def test_adjacency_spectrum_is_the_bloch_spectrum(name, max_order):
    """Small boxes included, where bonds wrap onto parallel bonds and self loops."""
    for extent in EXTENTS[DIMENSION[name]]:
        g = ml.graph(name, extent, max_order=max_order)
        ours = adjacency_spectrum(g)
        bloch = bloch_spectrum(name, extent, max_order)
        assert ours.shape == bloch.shape
        assert np.max(np.abs(ours - bloch)) < 1e-9, (extent, np.max(np.abs(ours - bloch)))


# --- constructors and lookups -------------------------------------------------------------------

def test_unitcell_orders_and_graph_sizes():
    for name in ml.names():
        full = ml.unitcell(name, 3)
        for k in (1, 2, 3):
            cell = ml.unitcell(name, k)
            assert [cell.bond_type(b) for b in range(cell.num_bonds)] == \
                [t for t in (full.bond_type(b) for b in range(full.num_bonds)) if t < k]
            assert [cell.site_type(s) for s in range(cell.num_sites)] == list(range(cell.num_sites))
        b = ml.basis(name)
        assert b.dimension == DIMENSION[name] and b.volume() > 0
    g = ml.graph("honeycomb", np.array([3, 4]), ("periodic", Boundary.Open))
    assert (g.num_sites, g.num_bonds) == (24, 3 * 12 - 3)   # the bonds to row -1 are dropped
    assert ml.unitcell("square") is not ml.unitcell("square")  # fresh, editable objects


@pytest.mark.parametrize("name", list(SHELLS))
@pytest.mark.parametrize("boundary", ["periodic", "open"])
def test_site_index_and_site_at_agree_with_the_built_graph(name, boundary):
    extent = [3, 4, 2][:DIMENSION[name]]
    g = ml.graph(name, extent, boundary)
    xy = g.coordinates()
    m = ml.basis(name).matrix()
    cell = ml.unitcell(name)
    n = cell.num_sites
    for x in itertools.product(*(range(e) for e in extent)):
        for s in range(n):
            i = ml.site_index(name, extent, x, s, boundary)
            assert g.site_type(i) == s
            np.testing.assert_allclose(xy[i], m @ (np.array(x) + cell.coordinate(s)), atol=1e-12)
            assert ml.site_at(name, extent, xy[i], boundary) == i
            # off by a little more than the tolerance: nothing there
            with pytest.raises(ValueError, match="no site"):
                ml.site_at(name, extent, xy[i] + 2e-6, boundary)
    assert ml.site_index(name, extent, [e - 1 for e in extent], n - 1, boundary) == g.num_sites - 1


@pytest.mark.parametrize("name", list(SHELLS))
def test_periodic_images_find_the_site_inside_the_box(name):
    """A site's position shifted by whole boxes, or a bond vector leading out of the box, finds
    the site the periodic graph joins it to; the open box refuses the same points."""
    d = DIMENSION[name]
    extent = [3, 4, 2][:d]
    g = ml.graph(name, extent, max_order=2)
    xy = g.coordinates()
    m = ml.basis(name).matrix()
    cell = ml.unitcell(name, 2)
    period = m @ np.diag(extent)   # columns: the box's periods
    for i in range(g.num_sites):
        for shift in itertools.product((-1, 1), repeat=d):
            assert ml.site_at(name, extent, xy[i] + period @ np.array(shift)) == i
    for c, s in [((0,) * d, 0), (tuple(e - 1 for e in extent), cell.num_sites - 1)]:
        origin = np.array(c) + cell.coordinate(s)
        for b in range(cell.num_bonds):
            if cell.bond_source(b) != s:
                continue
            t, offset = cell.bond_target(b), np.array(cell.bond_offset(b))
            point = m @ (origin + offset + cell.coordinate(t) - cell.coordinate(s))
            j = ml.site_at(name, extent, point)
            assert j == ml.site_index(name, extent, np.array(c) + offset, t)
            assert j in [g.neighbor(ml.site_index(name, extent, c, s), k)
                         for k in range(g.num_neighbors(ml.site_index(name, extent, c, s)))]
            outside = any(not 0 <= x < e for x, e in zip(np.array(c) + offset, extent))
            if outside:
                with pytest.raises(ValueError, match="outside the open extent"):
                    ml.site_at(name, extent, point, "open")
    # cells given outside the box wrap on periodic directions
    assert ml.site_index(name, extent, [-1] * d, 0) == ml.site_index(name, extent, [e - 1 for e in extent], 0)


@pytest.mark.parametrize("call, message", [
    (lambda: ml.graph("hexagonal", 4), r"unknown lattice 'hexagonal'; the standard lattices are: chain, .*pyrochlore"),
    (lambda: ml.unitcell("Square"), r"unknown lattice 'Square'"),
    (lambda: ml.basis(""), r"unknown lattice ''"),
    (lambda: ml.unitcell("square", 4), r"max_order 4 is not shipped for 'square'; choose one of 1, 2, 3"),
    (lambda: ml.graph("kagome", 3, max_order=0), r"max_order 0 .* choose one of 1, 2, 3"),
    (lambda: ml.graph("honeycomb", [3, 3, 3]), r"'honeycomb' is 2-dimensional: extent needs 2 values"),
    (lambda: ml.graph("fcc", []), r"extent needs 3 values"),
    (lambda: ml.graph("square", [0, 3]), r"extent values must be at least 1"),
    (lambda: ml.graph("square", 3, "closed"), r"unknown boundary 'closed'; choose 'periodic', 'open'"),
    (lambda: ml.graph("square", 3, ["open"]), r"boundary needs 2 values"),
    (lambda: ml.site_index("lieb", 3, (0, 0), 3), r"'lieb' has sublattices 0 to 2, got 3"),
    (lambda: ml.site_index("lieb", 3, (0,), 0), r"cell needs 2 values, got 1"),
    (lambda: ml.site_index("square", 3, (3, 0), 0, "open"), r"cell \[3, 0\] lies outside the open extent"),
    (lambda: ml.site_at("chain", 3, (0.0, 0.0)), r"position needs 1 values, got 2"),
    (lambda: ml.site_at("chain", 3, (0.5,)), r"no site of 'chain' within 1e-06 of position \[0.5\]"),
    (lambda: ml.site_at("chain", 3, (math.nan,)), r"no site of 'chain'"),
    (lambda: ml.site_at("chain", 3, (0.0,), tolerance=0.5), r"tolerance must be positive and below 0.5"),
    (lambda: ml.site_at("chain", 3, (0.0,), tolerance=0), r"tolerance must be positive"),
])
def test_bad_input_names_the_valid_choices(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_wrong_types():
    with pytest.raises(TypeError):
        ml.graph(3, 3)
    with pytest.raises(TypeError):
        ml.unitcell("square", True)
    with pytest.raises(TypeError):
        ml.graph("square", 2.0)


# --- NetKet, optional ---------------------------------------------------------------------------

NETKET = {
    "chain": lambda g, L, k: g.Chain(L, max_neighbor_order=k),
    "square": lambda g, L, k: g.Square(L, max_neighbor_order=k),
    "triangular": lambda g, L, k: g.Triangular([L, L], max_neighbor_order=k),
    "honeycomb": lambda g, L, k: g.Honeycomb([L, L], max_neighbor_order=k),
    "kagome": lambda g, L, k: g.Kagome([L, L], max_neighbor_order=k),
    "simple_cubic": lambda g, L, k: g.Hypercube(L, 3, max_neighbor_order=k),
    "bcc": lambda g, L, k: g.BCC([L] * 3, max_neighbor_order=k),
    "fcc": lambda g, L, k: g.FCC([L] * 3, max_neighbor_order=k),
    "diamond": lambda g, L, k: g.Diamond([L] * 3, max_neighbor_order=k),
    "pyrochlore": lambda g, L, k: g.Pyrochlore([L] * 3, max_neighbor_order=k),
}


@pytest.mark.parametrize("name", list(NETKET))
def test_isomorphic_to_netkets_lattice(name):
    """Bonds coloured by order; boxes large enough that neither side has parallel bonds."""
    nx = pytest.importorskip("networkx")
    netket_graph = pytest.importorskip("netket.graph")
    length = {1: 8, 2: 6, 3: 4}[DIMENSION[name]]
    match = nx.algorithms.isomorphism.categorical_edge_match("order", -1)
    for k in (1, 2, 3):
        g = ml.graph(name, length, max_order=k)
        ours = nx.Graph()
        ours.add_nodes_from(range(g.num_sites))
        ours.add_edges_from((a, b, {"order": t}) for (a, b), t in zip(g.edges_list(), g.bond_types_list()))
        assert ours.number_of_edges() == g.num_bonds
        lattice = NETKET[name](netket_graph, length, k)
        theirs = nx.Graph()
        theirs.add_nodes_from(range(lattice.n_nodes))
        theirs.add_edges_from((a, b, {"order": c}) for a, b, c in lattice.edges(return_color=True))
        assert nx.is_isomorphic(ours, theirs, edge_match=match), (name, k)
