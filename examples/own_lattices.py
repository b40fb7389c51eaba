"""Lattices of your own with morvane_lattices: Shastry-Sutherland, checkerboard and a two-site
magnetic cell of the square lattice, made from their geometry, and a picture of each.

    python examples/own_lattices.py [--out DIR] [--quick]

Each lattice is a basis and the fractional positions of its sublattices; its bonds are the
nearest-neighbour shell (bond type 0) and bonds given by vector (type 1), or the first two shells.
Prints the bonds per unit cell and the neighbours per site, then draws each lattice to
DIR/own_<name>.png: a patch of open cells with its bonds coloured by type, its sites by site type,
the unit cell at the origin shaded and the basis vectors a_0 and a_1.
"""

from __future__ import annotations

import argparse
import os
import sys
from collections.abc import Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING

import morvane_lattices as ml

if TYPE_CHECKING:
    from morvane_lattices import Vector


@dataclass(frozen=True)
class Own:
    name: str
    title: str
    lattice: ml.Lattice
    max_order: int
    vectors: tuple[Vector, ...]
    extent: tuple[int, int]
    bond_labels: tuple[str, ...]
    site_labels: tuple[str, ...]
    second_width: float = 3.0   # of the type-1 bonds: thinner where they are as many as the others


LATTICES = (
    Own("shastry_sutherland", "Shastry-Sutherland: square bonds J, dimers J' by vector",
        ml.Lattice([[2, 0], [0, 2]], [[0, 0], [0.5, 0], [0, 0.5], [0.5, 0.5]]), 1,
        ((0, 3, (1, 1), 1), (2, 1, (-1, 1), 1)), (3, 3), ("type 0: J (nearest shell)", "type 1: J' (by vector)"),
        ("sublattice 0", "sublattice 1", "sublattice 2", "sublattice 3")),
    Own("checkerboard", "checkerboard (planar pyrochlore): crossings by vector",
        ml.Lattice([[1, -1], [1, 1]], [[0, 0], [0.5, 0.5]]), 1,
        ((0, 0, (1, 1), 1), (1, 1, (-1, 1), 1)), (4, 4), ("type 0: square bonds", "type 1: crossings (by vector)"),
        ("A", "B")),
    Own("magnetic_square", "square lattice in a two-site magnetic cell: max_order=2",
        ml.Lattice([[1, 1], [1, -1]], [[0, 0], [0.5, 0.5]], site_types=[0, 1]), 2,
        (), (4, 4), ("type 0: J1 (A-B)", "type 1: J2 (A-A, B-B)"), ("A (spin up)", "B (spin down)"), 1.2),
)

SITE_COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd"]
BOND_COLOURS = ["0.25", "#ff7f0e"]
ARROW_COLOUR = "#e377c2"


def report() -> None:
    import numpy as np

    for own in LATTICES:
        bonds = own.lattice.cell_bonds(own.max_order, own.vectors)
        built = own.lattice.build([6, 6], max_order=own.max_order, vectors=own.vectors)
        ends = built.graph.edges().astype(np.intp)
        kinds = built.graph.bond_types()
        counts = [np.bincount(ends[kinds == k].ravel(), minlength=built.num_sites) for k in range(2)]
        per_site = sorted({tuple(int(c[i]) for c in counts) for i in range(built.num_sites)})
        print(f"{own.name}: {len(bonds)} bonds per cell, types {bonds.bond_type.tolist()}; neighbours per site "
              f"(type 0, type 1): {per_site}")


def draw(own: Own, dpi: int, path: str) -> None:
    import matplotlib.pyplot as plt
    import numpy as np
    from matplotlib.collections import LineCollection
    from matplotlib.patches import Polygon

    built = own.lattice.build(own.extent, "open", max_order=own.max_order, vectors=own.vectors)
    g = built.graph
    xy = g.coordinates()
    ends = g.edges().astype(np.intp)
    kinds = g.bond_types()
    m = own.lattice.matrix()
    fig, ax = plt.subplots(figsize=(6.2, 6.4))
    corners = np.array([[0, 0], m[:, 0], m[:, 0] + m[:, 1], m[:, 1]])
    ax.add_patch(Polygon(corners, closed=True, facecolor="#fdf0c2", edgecolor="#c9a227", lw=1.2, zorder=0,
                         label="unit cell"))
    for k, (colour, width) in enumerate(zip(BOND_COLOURS, (2.0, own.second_width))):
        ax.add_collection(LineCollection(list(xy[ends[kinds == k]]), colors=colour, linewidths=width,
                                         zorder=3 - k, label=own.bond_labels[k]))
    types = g.site_types()
    for t in np.unique(types):
        at = types == t
        ax.scatter(xy[at, 0], xy[at, 1], s=60, color=SITE_COLOURS[int(t)], edgecolors="black", linewidths=0.6,
                   zorder=4, label=own.site_labels[int(t)])
    for j in range(2):
        ax.annotate("", xy=(m[0, j], m[1, j]), xytext=(0.0, 0.0), zorder=6,
                    arrowprops={"arrowstyle": "-|>", "color": ARROW_COLOUR, "lw": 2.4})
        # the label beside the middle of its arrow, away from the cell's centre
        middle = m[:, j] / 2
        away = middle - (m[:, 0] + m[:, 1]) / 2
        x, y = middle + 0.3 * away / np.hypot(*away)
        ax.text(float(x), float(y), f"$a_{j}$", fontsize=13, zorder=7, ha="center", va="center", color=ARROW_COLOUR,
                bbox={"facecolor": "white", "edgecolor": "none", "alpha": 0.85, "pad": 1})
    ax.set_aspect("equal")
    ax.autoscale_view()
    ax.margins(0.06)
    ax.set_xticks([])
    ax.set_yticks([])
    ax.set_title(f"{own.title}\n{list(own.extent)} open cells", fontsize=10)
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.01), ncol=2, fontsize=8, frameon=False)
    fig.savefig(path, dpi=dpi, bbox_inches="tight")
    plt.close(fig)


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Lattices of your own, and a picture of each.")
    parser.add_argument("--out", default=".", metavar="DIR", help="directory for the PNG files (default: .)")
    parser.add_argument("--quick", action="store_true", help="low resolution")
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    report()
    try:
        import matplotlib
        matplotlib.use("Agg")
    except ImportError:
        print("matplotlib is not installed (pip install matplotlib): no pictures drawn")
        return 0
    for own in LATTICES:
        path = os.path.join(args.out, f"own_{own.name}.png")
        draw(own, 60 if args.quick else 110, path)
        print(f"drew {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
