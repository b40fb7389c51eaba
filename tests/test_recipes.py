"""The guide's recipes, run as written and checked against physics and counts.

Each recipe is a ```python block preceded by a `<!-- recipe: name -->` line in docs/guide.md. The
blocks build on each other, so they run in order in one namespace, as a reader would paste them;
the last one is a script of its own, run as one.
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
SESSION = ["kagome", "hopping", "neighbours", "nnn", "momenta", "displacements"]
EXPECTED = SESSION + ["drawing", "workers"]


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
        return run(SESSION, {}, tmp_path_factory.mktemp("recipes"), monkeypatch)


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


def test_peierls_phases_give_the_flux_through_each_triangle(ns):
    g, d, peierls_hopping = ns["kagome"], ns["d"], ns["peierls_hopping"]
    field = 0.37
    h = peierls_hopping(g, d, field)
    assert np.allclose(h, h.conj().T, rtol=0, atol=0)
    assert np.allclose(peierls_hopping(g, d, 0.0), ns["h"], rtol=0, atol=0)
    # Around every up triangle (sites 0, 1, 2 of a cell, counter-clockwise) the hops multiply to
    # (-t)^3 exp(i B area), area = √3/16, whatever the gauge.
    area = math.sqrt(3) / 16
    for c in range(g.num_sites // 3):
        a, b, e = 3 * c, 3 * c + 1, 3 * c + 2
        assert np.isclose(h[a, b] * h[b, e] * h[e, a], -np.exp(1j * field * area), rtol=0, atol=1e-12)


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
