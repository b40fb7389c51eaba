"""A first look at morvane: a graph built site by site, a periodic square lattice, and a
honeycomb lattice drawn to quickstart.png (when matplotlib is installed).

    python examples/quickstart.py [--out DIR]

The picture goes to examples/output/ by default, which git ignores.
"""

import argparse
import math
import sys
from pathlib import Path

import morvane

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--out", type=Path, default=Path(__file__).resolve().parent / "output",
                    help="directory for quickstart.png (default: examples/output)")
parser.add_argument("--quick", action="store_true", help="accepted for uniformity with the other examples")
args = parser.parse_args()

# A graph grown by hand: two sites in the plane and two parallel bonds between them.
g = morvane.Graph(2)
a = g.add_site([0.0, 0.0])
b = g.add_site([1.0, 0.0], site_type=1)
g.add_bond(a, b)
g.add_bond(b, a, bond_type=2)
print(g)
print("neighbours of site 0:", [g.neighbor(0, k) for k in range(g.num_neighbors(0))])
print("coordinates:\n", g.coordinates())
print("edges:", g.edges_list(), "bond types:", g.bond_types())

# The 4 x 4 periodic square lattice: every site has four neighbours.
square = morvane.Graph.simple(2, 4)
print(square, "site 5 neighbours:", [square.neighbor(5, k) for k in range(square.num_neighbors(5))])

# A honeycomb: a triangular basis with two sites per cell and three bonds per cell.
basis = morvane.Basis([[1.0, 0.5], [0.0, math.sqrt(3) / 2]])
cell = morvane.Unitcell(2)
cell.add_site([0.0, 0.0], site_type=0)
cell.add_site([1 / 3, 1 / 3], site_type=1)
for offset in ([0, 0], [-1, 0], [0, -1]):
    cell.add_bond(0, 1, offset)
Open = morvane.Boundary.Open
honeycomb = morvane.Graph.from_basis_unitcell_extent(basis, cell, [6, 6], [Open, Open])
print(honeycomb)

try:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.collections import LineCollection
except ImportError:
    sys.exit("matplotlib is not installed: pip install matplotlib to draw the honeycomb")

xy, ends = honeycomb.coordinates(), honeycomb.edges()
types = honeycomb.site_types()
fig, ax = plt.subplots(figsize=(6, 5))
ax.add_collection(LineCollection(list(xy[ends]), colors="0.6", linewidths=1, zorder=1))
for site_type, colour, name in ((0, "#1f77b4", "A"), (1, "#d62728", "B")):
    at = types == site_type
    ax.scatter(xy[at, 0], xy[at, 1], s=30, color=colour, edgecolors="black", linewidths=0.5, zorder=2,
               label=f"site type {site_type} (sublattice {name})")
ax.set_aspect("equal")
ax.autoscale_view()
ax.set_xlabel("x")
ax.set_ylabel("y")
ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.13), ncol=2, fontsize=8, frameon=False)
ax.set_title(f"Honeycomb, 6 x 6 cells, open boundaries\n"
             f"{honeycomb.num_sites} sites, {honeycomb.num_bonds} bonds")
args.out.mkdir(parents=True, exist_ok=True)
path = args.out / "quickstart.png"
fig.savefig(path, dpi=120, bbox_inches="tight")
print(f"drew {path}")
