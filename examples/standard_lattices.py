"""The standard lattices of morvane_lattices: sizes of the one-line constructors, and a picture of
each two-dimensional lattice.

    python examples/standard_lattices.py [--out DIR] [--quick]

Builds every standard lattice with its nearest-neighbour bonds and prints sites, bonds and the
time taken, then draws each 2-D lattice to DIR/standard_<name>.png: 5 x 5 open cells with their
nearest-neighbour bonds and the basis vectors a_0 and a_1, and beside it, for one site of each
sublattice (found with site_index), its bonds up to the third neighbours. Sites are coloured by
sublattice (site type), bonds and the rings around the neighbours they reach by order (bond
type).
"""

from __future__ import annotations

import argparse
import os
import sys
import time
from collections.abc import Sequence
from typing import TYPE_CHECKING

import morvane_lattices as ml

if TYPE_CHECKING:
    from matplotlib.axes import Axes

    from morvane import Graph

TWO_D = [name for name in ml.names() if ml.basis(name).dimension == 2]

ARROW_COLOUR = "#e377c2"
SITE_COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd"]
BOND_STYLES = [  # colour, width, label
    ("0.2", 2.4, "bond type 0: nearest"),
    ("#ff7f0e", 1.8, "bond type 1: next-nearest"),
    ("#17becf", 1.4, "bond type 2: third"),
]


def report_sizes(cells: int) -> None:
    for name in ml.names():
        d = ml.basis(name).dimension
        extent = [max(2, round(cells ** (1 / d)))] * d
        start = time.perf_counter()
        g = ml.graph(name, extent)
        elapsed = time.perf_counter() - start
        print(f"{name:13s} ml.graph({name!r}, {extent}): {g.num_sites:,} sites, {g.num_bonds:,} bonds, "
              f"{elapsed * 1e3:.1f} ms")


def draw_patch(ax: Axes, g: Graph, faded: bool) -> None:
    """Sites coloured by sublattice and the nearest-neighbour bonds."""
    import numpy as np
    from matplotlib.collections import LineCollection

    xy = g.coordinates()
    ends = g.edges().astype(np.intp)
    nearest = ends[g.bond_types() == 0]
    ax.add_collection(LineCollection(list(xy[nearest]), colors="0.8" if faded else BOND_STYLES[0][0],
                                     linewidths=1.0 if faded else BOND_STYLES[0][1], zorder=1))
    types = g.site_types()
    for t in np.unique(types):
        at = types == t
        ax.scatter(xy[at, 0], xy[at, 1], s=22 if faded else 50, color=SITE_COLOURS[int(t)],
                   alpha=0.45 if faded else 1.0, edgecolors="black", linewidths=0.5, zorder=4,
                   label=None if faded else f"site type {t}")
    ax.set_aspect("equal")
    ax.autoscale_view()
    ax.margins(0.09)
    ax.set_xticks([])
    ax.set_yticks([])


def draw_star(ax: Axes, g: Graph, site: int) -> None:
    """The bonds of one site, coloured by order, and rings around the neighbours they reach."""
    import numpy as np

    xy = g.coordinates()
    for order, (colour, width, label) in enumerate(BOND_STYLES):
        reached = [g.neighbor(site, k) for k in range(g.num_neighbors(site))
                   if g.bond_type(g.neighbor_bond(site, k)) == order]
        for j in reached:   # nearest on top
            ax.plot(*np.stack([xy[site], xy[j]], axis=1), color=colour, lw=width, zorder=4 - order)
        if reached:
            ax.scatter(xy[reached, 0], xy[reached, 1], s=150, facecolors="none", edgecolors=colour,
                       linewidths=2.0, zorder=5)
        ax.plot([], [], color=colour, lw=width, label=f"{label} ({len(reached)})")
    ax.scatter(xy[site, 0], xy[site, 1], s=90, marker="*", color="black", zorder=6)
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.01), fontsize=8, frameon=False)


def draw(name: str, dpi: int, path: str) -> None:
    import matplotlib.pyplot as plt

    length = 5   # the centre cell's neighbours up to the third shell all lie in the 5 x 5 patch
    g = ml.graph(name, [length, length], "open", max_order=3)
    sublattices = ml.unitcell(name).num_sites
    fig, axes = plt.subplots(1, 1 + sublattices, figsize=(4.2 * (1 + sublattices), 4.6))
    draw_patch(axes[0], g, faded=False)
    basis = ml.basis(name).matrix()
    for j in range(2):
        axes[0].annotate("", xy=(basis[0, j], basis[1, j]), xytext=(0.0, 0.0), zorder=6,
                         arrowprops={"arrowstyle": "-|>", "color": ARROW_COLOUR, "lw": 2.4})
        # a_0 below its arrow, a_1 to the left of its own
        axes[0].text(basis[0, j] / 2 - 0.28 * j, basis[1, j] / 2 - 0.3 * (1 - j), f"$a_{j}$",
                     fontsize=12, zorder=7, ha="center", va="center", color=ARROW_COLOUR,
                     bbox={"facecolor": "white", "edgecolor": "none", "alpha": 0.8, "pad": 1})
    axes[0].set_title(f"{name}: ml.graph({name!r}, [{length}, {length}], \"open\")", fontsize=10)
    axes[0].legend(loc="upper center", bbox_to_anchor=(0.5, -0.05), ncol=sublattices, fontsize=8,
                   frameon=False)
    for s in range(sublattices):
        site = ml.site_index(name, [length, length], (2, 2), s, "open")
        draw_patch(axes[1 + s], g, faded=True)
        draw_star(axes[1 + s], g, site)
        axes[1 + s].set_title(f"neighbours of a site of type {s}, max_order=3", fontsize=10)
    fig.savefig(path, dpi=dpi, bbox_inches="tight")
    plt.close(fig)


def draw_lattices(out: str, dpi: int) -> list[str]:
    try:
        import matplotlib
        matplotlib.use("Agg")
    except ImportError:
        print("matplotlib is not installed (pip install matplotlib): no pictures drawn")
        return []
    written: list[str] = []
    for name in TWO_D:
        path = os.path.join(out, f"standard_{name}.png")
        draw(name, dpi, path)
        written.append(path)
    return written


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Build the standard lattices and draw the 2-D ones.")
    parser.add_argument("--out", default=".", metavar="DIR", help="directory for the PNG files (default: .)")
    parser.add_argument("--quick", action="store_true", help="small sizes and low resolution")
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    print(f"lattice document: {ml.path()}")
    report_sizes(10_000 if args.quick else 1_000_000)
    for path in draw_lattices(args.out, 60 if args.quick else 110):
        print(f"drew {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
