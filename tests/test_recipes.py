"""The guide's recipes, run as written and checked against physics and counts.

Each recipe is a ```python block preceded by a `<!-- recipe: name -->` line in docs/guide.md. The
recipes of "Recipes" build on each other, so they run in order in one namespace, as a reader would
paste them; "workers" is a script of its own, run as one, and each recipe of the later sections
stands alone in a namespace of its own.
"""

import math
import os
import pathlib
import re
import subprocess
import sys
from collections import Counter

import pytest

np = pytest.importorskip("numpy")

import morvane  # noqa: E402
from morvane import Graph  # noqa: E402

GUIDE = pathlib.Path(__file__).resolve().parent.parent / "docs" / "guide.md"
RECIPE = re.compile(r"^<!-- recipe: (\w+) -->\n```python\n(.*?)^```$", re.M | re.S)
EXPECTED = ["kagome", "hopping", "neighbours", "nnn", "momenta", "displacements", "drawing", "workers",
            "shastry_sutherland", "checkerboard", "magnetic_cell", "heisenberg"]


def recipes():
    return dict(RECIPE.findall(GUIDE.read_text(encoding="utf-8")))


def run(names, namespace, directory, monkeypatch):
    monkeypatch.chdir(directory)
    blocks = recipes()
    for name in names:
        exec(compile(blocks[name], f"{GUIDE.name}:{name}", "exec"), namespace)
    return namespace


@pytest.fixture(scope="module")
def ns(tmp_path_factory):
    with pytest.MonkeyPatch.context() as monkeypatch:
        return run(EXPECTED[:EXPECTED.index("drawing")], {}, tmp_path_factory.mktemp("recipes"), monkeypatch)


def test_guide_holds_every_recipe_in_order():
    assert list(recipes()) == EXPECTED


def test_kagome_lattice(ns):
    g, L = ns["kagome"], ns["L"]
    assert (g.num_sites, g.num_bonds) == (3 * L * L, 6 * L * L)
    assert {g.num_neighbors(s) for s in range(g.num_sites)} == {4}


def test_hopping_matrix_is_symmetric_and_sums_parallel_bonds(ns):
    hopping_matrix = ns["hopping_matrix"]
    h = ns["h"]
    g = ns["kagome"]
    assert np.array_equal(h, h.T)
    assert np.array_equal(-h.sum(axis=1), [g.num_neighbors(s) for s in range(g.num_sites)])
    assert hopping_matrix(Graph.simple(1, 2)).tolist() == [[0.0, -2.0], [-2.0, 0.0]]
    square = hopping_matrix(Graph.simple(2, 2), t=0.5)    # every neighbour pair joined twice
    assert np.array_equal(square, square.T) and set(np.unique(square)) == {0.0, -1.0}
    assert hopping_matrix(ns["lonely"]).tolist() == [[0.0]]
    assert hopping_matrix(Graph(3)).shape == (0, 0)


@pytest.mark.parametrize("make", [lambda ns: ns["kagome"], lambda ns: Graph.simple(2, 2),
                                  lambda ns: Graph.fully_connected(5), lambda ns: ns["lonely"],
                                  lambda ns: Graph(2)])
def test_neighbour_table_matches_neighbor(ns, make):
    g = make(ns)
    table = ns["neighbour_table"](g)
    width = max((g.num_neighbors(s) for s in range(g.num_sites)), default=0)
    assert table.shape == (g.num_sites, width)
    for s in range(g.num_sites):
        row = [g.neighbor(s, k) for k in range(g.num_neighbors(s))]
        assert table[s].tolist() == row + [-1] * (width - len(row))


@pytest.mark.parametrize("length, bonds, nn, nnn", [
    (1, 0, {}, {}),
    (2, 16, {2: 4}, {4: 2}),      # both diagonals from a site end on the same site
    (3, 36, {1: 18}, {1: 18}),
    (4, 64, {1: 32}, {1: 32}),
])
def test_next_nearest_neighbour_multiplicities(ns, length, bonds, nn, nnn):
    g = ns["square_j1_j2"](length)
    assert g.num_bonds == bonds
    assert dict(Counter(ns["multiplicities"](g, 0).values())) == nn
    assert dict(Counter(ns["multiplicities"](g, 1).values())) == nnn


def test_spectrum_matches_the_analytic_kagome_bands(ns):
    assert len(ns["momenta"]) == ns["L"] ** 2
    assert np.allclose(np.sort(ns["bands"]), ns["energies"], rtol=0, atol=1e-12)
    # Every allowed momentum is periodic over the box: exp(i k·L a_j) = 1.
    phases = np.exp(1j * ns["L"] * ns["ka"])
    assert np.allclose(phases, 1.0, rtol=0, atol=1e-12)
    # A flat band of L^2 states at 2t, three bands in all.
    assert np.count_nonzero(np.isclose(ns["energies"], 2.0)) >= ns["L"] ** 2


def test_bond_displacements(ns):
    d, xy, ends, wrapped, L = ns["d"], ns["xy"], ns["ends"], ns["wrapped"], ns["L"]
    assert np.allclose(np.hypot(d[:, 0], d[:, 1]), 0.5, rtol=0, atol=1e-12)
    diff = xy[ends[:, 1]] - xy[ends[:, 0]]
    assert np.allclose(diff[~wrapped], d[~wrapped], rtol=0, atol=1e-12)
    # The wrapped bonds are those an open lattice drops, and each differs by a box period.
    assert int(wrapped.sum()) == 4 * L - 1
    cells = np.linalg.solve(ns["basis"].matrix(), (d[wrapped] - diff[wrapped]).T).T / L
    assert np.allclose(cells, np.round(cells), rtol=0, atol=1e-9) and np.all(np.abs(cells).sum(axis=1) >= 1)


# The kagome plaquettes of cell x, as (cell offset, sublattice) corners counterclockwise: the up
# and the down triangle (area √3/16 each) and the hexagon (3√3/8) they share corners with.
KAGOME_PLAQUETTES = [
    [((0, 0), 0), ((0, 0), 1), ((0, 0), 2)],
    [((0, 0), 1), ((1, -1), 2), ((1, 0), 0)],
    [((0, 0), 1), ((1, 0), 0), ((1, 0), 2), ((0, 1), 1), ((0, 1), 0), ((0, 0), 2)],
]


def test_peierls_phases_give_the_flux_through_every_plaquette(ns):
    b, L, peierls_hopping = ns["b"], ns["L"], ns["peierls_hopping"]
    m = ns["basis"].matrix()
    frac = np.array([[0.0, 0.0], [0.5, 0.0], [0.0, 0.5]])
    assert np.allclose(b.graph.coordinates(), ns["kagome"].coordinates(), rtol=0, atol=0)
    area = L * L * math.sqrt(3) / 2
    assert np.isclose(ns["field"], 2 * math.pi * 3 / area)
    assert np.allclose(peierls_hopping(b, 0.0), ns["h"], rtol=0, atol=0)
    for field in (ns["field"], 2 * math.pi * -7 / area):
        h = peierls_hopping(b, field)
        assert np.allclose(h, h.conj().T, rtol=0, atol=0)
        worst, crossing, total = 0.0, 0, 0.0
        for x0 in range(L):
            for x1 in range(L):
                for corners in KAGOME_PLAQUETTES:
                    cells = [(x0 + c0, x1 + c1) for (c0, c1), _ in corners]
                    sites = [3 * ((c0 % L) + L * (c1 % L)) + s for (c0, c1), (_, s) in zip(cells, corners)]
                    at = np.array([m @ (np.array(c, dtype=float) + frac[s]) for c, (_, s) in zip(cells, corners)])
                    nxt = np.roll(at, -1, axis=0)
                    enclosed = 0.5 * np.sum(at[:, 0] * nxt[:, 1] - at[:, 1] * nxt[:, 0])
                    assert enclosed > 0
                    # the hops around it, -t each, multiply to (-t)^n exp(i B area), whatever the gauge
                    product = np.prod([h[t, s] for s, t in zip(sites, np.roll(sites, -1))])
                    want = (-1) ** len(sites) * np.exp(1j * field * enclosed)
                    worst = max(worst, abs(product - want))
                    crossing += any(c[0] in (-1, L) or c[1] in (-1, L) for c in cells)
                    total += enclosed
        assert worst < 1e-12
        # the 2L - 1 down triangles and 2L - 1 hexagons along the boundary cross it
        assert crossing == 2 * (2 * L - 1) and np.isclose(total, area)
    with pytest.raises(ValueError, match="0.201533262693"):
        b.peierls_phases(0.1)


def test_drawing_writes_the_picture_with_stubs(ns, tmp_path, monkeypatch):
    pytest.importorskip("matplotlib")
    out = run(["drawing"], dict(ns), tmp_path, monkeypatch)
    out["plt"].close(out["fig"])
    assert (tmp_path / "kagome_periodic.png").stat().st_size > 0
    assert len(out["stubs"]) == 2 * int(ns["wrapped"].sum())
    assert len(out["inner"]) + int(ns["wrapped"].sum()) == ns["kagome"].num_bonds
    # No drawn segment is longer than a bond: nothing strides across the picture.
    segments = np.concatenate([out["inner"], out["stubs"]])
    assert np.hypot(*(segments[:, 1] - segments[:, 0]).T).max() <= 0.5 + 1e-12


# The momentum-resolved Heisenberg spectrum stands alone: it runs in a namespace of its own.


@pytest.fixture(scope="module")
def spins(tmp_path_factory):
    pytest.importorskip("scipy")
    with pytest.MonkeyPatch.context() as monkeypatch:
        return run(["heisenberg"], {}, tmp_path_factory.mktemp("heisenberg"), monkeypatch)


def block_spectra(blocks):
    return {k: np.linalg.eigvalsh(b.toarray()) for k, b in blocks.items()}


def test_heisenberg_recipe_momentum_spectra_make_the_full_spectrum(spins):
    full, union = spins["full"], spins["union"]
    assert len(full) == 924 and np.abs(union - full).max() <= 1e-10
    # The three momenta at the zone-boundary M points are related by the 6-fold rotation: one spectrum.
    spectra = block_spectra(spins["blocks"])
    assert np.allclose(spectra[(1, 0)], spectra[(0, 1)], atol=1e-10)
    assert np.allclose(spectra[(1, 0)], spectra[(1, 1)], atol=1e-10)
    assert np.isclose(spectra[(0, 0)][0], full[0], atol=1e-10)


@pytest.mark.parametrize("name, extent, boundary, up", [
    ("chain", [10], "periodic", 5),
    ("square", [4, 2], "periodic", 4),                   # the extent of 2 doubles the bonds along y
    ("square", [3, 3], ["periodic", "open"], 4),         # momentum along x only
    ("triangular", [3, 3], "periodic", 4),               # frustrated, an odd number of sites
    ("honeycomb", [2, 2], "periodic", 3),
    ("kagome", [1, 3], "periodic", 4),
])
def test_heisenberg_recipe_on_other_lattices(spins, name, extent, boundary, up):
    built = spins["ml"].Lattice.standard(name).build(extent, boundary)
    h, states = spins["heisenberg"](built, up)
    blocks = spins["momentum_blocks"](built, h, states)
    assert len(blocks) == len(built.momentum_labels())
    assert sum(b.shape[0] for b in blocks.values()) == len(states)
    union = np.sort(np.concatenate(list(block_spectra(blocks).values())))
    assert np.abs(union - np.linalg.eigvalsh(h.toarray())).max() <= 1e-10


def test_heisenberg_recipe_square_4x4(spins):
    ground, blocks = spins["ground"], spins["momentum_blocks"](spins["square"], spins["h16"], spins["states16"])
    h16 = spins["h16"]
    assert min(ground, key=ground.get) == (0, 0)
    assert abs(ground[(0, 0)] - (-11.228483208)) <= 1e-8        # the textbook 4 x 4 ground state
    assert abs(ground[(2, 2)] - (-10.649885)) <= 1e-6          # the lowest triplet, at (π, π)
    # The blocks come from a unitary change of basis: dimensions, trace and Frobenius norm add up.
    assert sum(b.shape[0] for b in blocks.values()) == 12870
    assert np.isclose(sum(b.diagonal().sum() for b in blocks.values()).real, h16.diagonal().sum(), atol=1e-9)
    frobenius = sum((abs(b).power(2)).sum() for b in blocks.values())
    assert np.isclose(frobenius, (abs(h16).power(2)).sum(), rtol=1e-12)
    # C4 maps (1, 0) to (0, 1), (3, 0) and (0, 3): equal spectra, so equal ground energies.
    assert np.allclose([ground[k] for k in [(0, 1), (3, 0), (0, 3)]], ground[(1, 0)], atol=1e-9)


# "Your own lattice": each recipe stands alone, in a namespace of its own.


@pytest.fixture(scope="module")
def own(tmp_path_factory):
    pytest.importorskip("scipy")
    with pytest.MonkeyPatch.context() as monkeypatch:
        return {name: run([name], {}, tmp_path_factory.mktemp(name), monkeypatch)
                for name in ("shastry_sutherland", "checkerboard", "magnetic_cell")}


def neighbour_counts(graph, bond_type):
    ends = graph.edges().astype(np.intp)[graph.bond_types() == bond_type]
    return np.bincount(ends.ravel(), minlength=graph.num_sites)


def test_shastry_sutherland_recipe_has_the_exact_dimer_ground_state(own):
    ns = own["shastry_sutherland"]
    built = ns["built"]
    # The product of dimer singlets is exact for J/J' below about 0.7: -3/4 J' per dimer.
    assert abs(ns["e0"] - (-6.0)) <= 1e-9
    assert neighbour_counts(built.graph, 0).tolist() == [4] * 16
    assert neighbour_counts(built.graph, 1).tolist() == [1] * 16
    # Every dimer is a diagonal of a plaquette, and the dimers of neighbouring plaquettes with a
    # dimer are at right angles: (1, 1) from the even-even corner, (-1, 1) from the even-odd one.
    xy = built.graph.coordinates()
    ends = built.graph.edges().astype(np.intp)[built.graph.bond_types() == 1]
    gap = (xy[ends[:, 1]] - xy[ends[:, 0]] + 2) % 4 - 2          # nearest image on the 4 x 4 torus
    start = xy[ends[:, 0]] % 2
    for (x, y), (dx, dy) in zip(start.tolist(), gap.tolist()):
        assert (dx, dy) == ((1, 1) if (x, y) == (0, 0) else (-1, 1))
    # Well above the critical ratio the dimer state is no longer the ground state.
    assert ns["lowest_energy"](built, [1.5, 1.0], 8) < -6.0 - 0.1


def test_checkerboard_recipe_spectrum_is_a_flat_band_and_the_line_graph_band(own):
    ns = own["checkerboard"]
    cb, L = ns["cb"], ns["L"]
    assert neighbour_counts(cb.graph, 0).tolist() == [4] * cb.num_sites
    assert neighbour_counts(cb.graph, 1).tolist() == [2] * cb.num_sites
    # The line graph of the L x L square torus of crossed plaquettes (nearest neighbours along
    # a_0 and a_1): -t A = -(B^T B - 2) has L^2 states at +2t and -2 - 2 cos q_0 - 2 cos q_1.
    q = 2 * np.pi * np.arange(L) / L
    band = (-2 - 2 * np.cos(q)[:, None] - 2 * np.cos(q)[None, :]).ravel()
    expected = np.sort(np.concatenate([np.full(L * L, 2.0), band]))
    assert np.abs(ns["energies"] - expected).max() < 1e-10


def test_magnetic_cell_recipe_spectrum_is_the_staggered_square_lattice(own):
    ns = own["magnetic_cell"]
    mb, delta = ns["mb"], ns["delta"]
    types = np.array(mb.graph.site_types())
    for bond_type, same in ((0, False), (1, True)):
        ends = mb.graph.edges().astype(np.intp)[mb.graph.bond_types() == bond_type]
        assert np.all((types[ends[:, 0]] == types[ends[:, 1]]) == same)
        assert neighbour_counts(mb.graph, bond_type).tolist() == [4] * mb.num_sites
    # Momenta of the 4 x 4 box of cells a_0 = (1, 1), a_1 = (1, -1): k·a_i = 2π m_i / 4.
    a = np.array([[1.0, 1.0], [1.0, -1.0]])
    labels = np.array([(m0, m1) for m1 in range(4) for m0 in range(4)])
    k = (2 * np.pi * np.linalg.inv(a).T @ (labels / 4).T).T
    eps = -2 * (np.cos(k[:, 0]) + np.cos(k[:, 1]))
    expected = np.sort(np.concatenate([np.sqrt(delta ** 2 + eps ** 2), -np.sqrt(delta ** 2 + eps ** 2)]))
    assert np.abs(ns["energies"] - expected).max() < 1e-10
    assert abs(ns["energies"][16] - ns["energies"][15] - 2 * delta) < 1e-12


def test_own_lattice_pictures_are_there():
    text = GUIDE.read_text(encoding="utf-8")
    for name in ("shastry_sutherland", "checkerboard", "magnetic_square"):
        assert f"images/own_{name}.png" in text
        assert (GUIDE.parent / "images" / f"own_{name}.png").stat().st_size > 10_000


def test_worker_processes_get_the_lattice_and_give_the_analytic_energies(tmp_path):
    script = tmp_path / "scan.py"
    script.write_text(recipes()["workers"], encoding="utf-8")
    env = dict(os.environ)
    module_dir = os.path.dirname(os.path.abspath(morvane.__file__))
    env["PYTHONPATH"] = os.pathsep.join(p for p in (module_dir, env.get("PYTHONPATH")) if p)
    proc = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, cwd=tmp_path,
                          env=env, timeout=300)
    assert proc.returncode == 0, proc.stderr
    got = {float(t2): float(e) for t2, e in re.findall(r"^t2 = (\S+): E0 = (\S+)$", proc.stdout, re.M)}
    assert sorted(got) == [0.0, 0.1, 0.25, 0.5]
    # Free fermions on the periodic 8 x 8 square lattice: one band,
    # eps(k) = -2 (cos kx + cos ky) - 4 t2 cos kx cos ky at k = 2 pi n / 8; half filling fills 32 states.
    k = 2 * np.pi * np.arange(8) / 8
    kx, ky = np.meshgrid(k, k)
    for t2, energy in got.items():
        eps = np.sort((-2 * (np.cos(kx) + np.cos(ky)) - 4 * t2 * np.cos(kx) * np.cos(ky)).ravel())
        assert energy == pytest.approx(eps[:32].sum(), rel=0, abs=1e-9), t2
