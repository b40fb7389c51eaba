"""A first look at morvane: a graph built site by site, a periodic square lattice, and a
honeycomb lattice drawn to honeycomb.png (when matplotlib is installed)."""

import math
import sys

import morvane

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
except ImportError:
    sys.exit("matplotlib is not installed: pip install matplotlib to draw the honeycomb")

xy, ends = honeycomb.coordinates(), honeycomb.edges()
fig, ax = plt.subplots(figsize=(6, 5))
for s, t in ends:
    ax.plot(xy[[s, t], 0], xy[[s, t], 1], color="0.6", lw=1, zorder=1)
ax.scatter(xy[:, 0], xy[:, 1], c=honeycomb.site_types(), cmap="coolwarm", s=30, zorder=2)
ax.set_aspect("equal")
ax.set_axis_off()
ax.set_title(repr(honeycomb))
fig.savefig("honeycomb.png", dpi=120, bbox_inches="tight")
print("drew honeycomb.png")
