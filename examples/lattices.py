"""Honeycomb and kagome lattices built from unit cells, with pictures.

    python examples/lattices.py [--out DIR] [--quick]

Builds both lattices at a large size and prints their sizes, then draws 4 x 4 cells of each,
with open and with periodic boundaries, to DIR/honeycomb.png and DIR/kagome.png. Sites are
coloured by site type. In the periodic panels the bonds that wrap around the boundary are drawn
as short dashed stubs at the edge, pointing towards their partner on the other side, rather than
as lines across the sample.
"""

from __future__ import annotations

import argparse
import math
import os
import sys
import time
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING

import morvane
from morvane import Basis, Boundary, Graph, Unitcell

if TYPE_CHECKING:
    # Only for the annotations: NumPy and matplotlib are still imported where they are used,
    # so the size report runs without matplotlib.
    import numpy as np
    import numpy.typing as npt
    from matplotlib.axes import Axes

SQRT3_2 = math.sqrt(3) / 2

# Both lattices live on the triangular Bravais lattice: basis vectors (1, 0) and (1/2, √3/2),
# given as the columns of the matrix (rows below).
TRIANGULAR = [[1.0, 0.5], [0.0, SQRT3_2]]


def honeycomb_cell() -> Unitcell:
    """Two sites per cell, each bonded to three sites of the other kind."""
    cell = Unitcell(2)
    cell.add_site([0.0, 0.0], site_type=0)
    cell.add_site([1 / 3, 1 / 3], site_type=1)
    for offset in ([0, 0], [-1, 0], [0, -1]):
        cell.add_bond(0, 1, offset)
    return cell


def kagome_cell() -> Unitcell:
    """Three sites per cell on the edge midpoints of a triangle; every site has 4 neighbours:
    two in its own up-pointing triangle and two in the down-pointing triangle it shares with
    the neighbouring cells."""
    cell = Unitcell(2)
    cell.add_site([0.0, 0.0], site_type=0)
    cell.add_site([0.5, 0.0], site_type=1)
    cell.add_site([0.0, 0.5], site_type=2)
    # the up triangle inside the cell
    cell.add_bond(0, 1, [0, 0])
    cell.add_bond(0, 2, [0, 0])
    cell.add_bond(1, 2, [0, 0])
    # the down triangle, shared with the cells at +a1, +a2 and +a1 - a2
    cell.add_bond(1, 0, [1, 0])
    cell.add_bond(2, 0, [0, 1])
    cell.add_bond(1, 2, [1, -1])
    return cell


LATTICES: dict[str, Callable[[], Unitcell]] = {"honeycomb": honeycomb_cell, "kagome": kagome_cell}


def build(name: str, length: int, boundary: Boundary) -> Graph:
    return Graph.from_basis_unitcell_extent(Basis(TRIANGULAR), LATTICES[name](), [length, length],
                                            [boundary, boundary])


def degree_counts(g: Graph) -> dict[int, int]:
    counts: dict[int, int] = {}
    for s in range(g.num_sites):
        k = g.num_neighbors(s)
        counts[k] = counts.get(k, 0) + 1
    return dict(sorted(counts.items()))


def report_sizes(length: int) -> None:
    for name in LATTICES:
        start = time.perf_counter()
        g = build(name, length, Boundary.Periodic)
        elapsed = time.perf_counter() - start
        print(f"{name:9s} {length} x {length} cells, periodic: {g.num_sites:,} sites, {g.num_bonds:,} bonds, "
              f"built in {elapsed * 1e3:.0f} ms")
        small = build(name, 4, Boundary.Open)
        print(f"{'':9s} 4 x 4 cells, open: {small.num_sites} sites, {small.num_bonds} bonds, "
              f"sites by number of neighbours {degree_counts(small)}")


def bond_displacements(g: Graph, cell: Unitcell) -> npt.NDArray[np.float64]:
    """The real-space vector from source to target of every bond, taken from the unit cell, so
    that a bond wrapped around a periodic boundary gets its true short vector. Bond b comes from
    unit-cell bond b mod (cell bonds) when no bond was dropped (periodic, every extent >= 2); an
    open lattice drops bonds, and there the coordinate difference is the displacement."""
    import numpy as np

    xy = g.coordinates()
    ends = g.edges().reshape(-1, 2).astype(np.intp)
    if g.num_bonds != g.num_sites // cell.num_sites * cell.num_bonds:
        diff: npt.NDArray[np.float64] = xy[ends[:, 1]] - xy[ends[:, 0]]
        return diff
    m = np.array(TRIANGULAR)
    frac = np.array([cell.coordinate(s) for s in range(cell.num_sites)])
    per_cell = np.array([np.array(cell.bond_offset(k), dtype=np.float64)
                         + frac[cell.bond_target(k)] - frac[cell.bond_source(k)]
                         for k in range(cell.num_bonds)]) @ m.T
    tiled: npt.NDArray[np.float64] = np.tile(per_cell, (g.num_bonds // cell.num_bonds, 1))
    return tiled


def draw(ax: Axes, g: Graph, cell: Unitcell, title: str) -> None:
    import numpy as np
    from matplotlib.collections import LineCollection

    xy = g.coordinates()
    ends = g.edges().reshape(-1, 2).astype(np.intp)
    d = bond_displacements(g, cell)
    # A bond wraps when its ends lie apart by other than its displacement.
    wraps: npt.NDArray[np.bool_] = ~np.all(np.isclose(xy[ends[:, 1]] - xy[ends[:, 0]], d, rtol=0, atol=1e-9),
                                            axis=1)
    # list(): LineCollection takes a sequence of segments (each a 2 x 2 array of end points).
    ax.add_collection(LineCollection(list(xy[ends[~wraps]]), colors="0.45", linewidths=1.4, zorder=1))
    if wraps.any():
        # A wrapped bond goes to the image of its target across the boundary: draw a short stub
        # from each end, a third of the way towards the partner's image, dashed.
        s, t, dw = xy[ends[wraps, 0]], xy[ends[wraps, 1]], d[wraps]
        stubs = np.concatenate([np.stack([s, s + dw / 3], axis=1), np.stack([t, t - dw / 3], axis=1)])
        ax.add_collection(LineCollection(list(stubs), colors="0.45", linewidths=1.4, linestyles=(0, (2, 1.5)),
                                         zorder=1))
    types = g.site_types()
    palette = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e"]
    for t in np.unique(types):
        at = types == t
        ax.scatter(xy[at, 0], xy[at, 1], s=36, color=palette[int(t) % len(palette)], zorder=2,
                   edgecolors="black", linewidths=0.5, label=f"site type {t}")
    ax.set_aspect("equal")
    ax.autoscale_view()
    ax.margins(0.08)
    ax.set_axis_off()
    note = f", {int(wraps.sum())} wrapped (dashed)" if wraps.any() else ""
    ax.set_title(f"{title}\n{g.num_sites} sites, {g.num_bonds} bonds{note}", fontsize=9)


def draw_lattices(out: str, length: int, dpi: int) -> list[str]:
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed (pip install matplotlib): no pictures drawn")
        return []
    written: list[str] = []
    ax: Axes
    for name in LATTICES:
        fig, axes = plt.subplots(1, 2, figsize=(10, 4.6))
        for ax, (boundary, label) in zip(axes, ((Boundary.Open, "open"), (Boundary.Periodic, "periodic"))):
            draw(ax, build(name, length, boundary), LATTICES[name](), f"{name}, {length} x {length} cells, {label}")
        axes[0].legend(loc="upper left", fontsize=8, frameon=False)
        path = os.path.join(out, f"{name}.png")
        fig.savefig(path, dpi=dpi, bbox_inches="tight")
        plt.close(fig)
        written.append(path)
    return written


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Build honeycomb and kagome lattices and draw small ones.")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "output"),
                        metavar="DIR", help="directory for the PNG files (default: examples/output, ignored by git)")
    parser.add_argument("--quick", action="store_true", help="small sizes and low resolution")
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    print(f"morvane {morvane.__version__}")
    report_sizes(100 if args.quick else 1000)
    for path in draw_lattices(args.out, 4, 60 if args.quick else 130):
        print(f"drew {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
