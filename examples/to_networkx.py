"""Convert a morvane graph to a networkx.MultiGraph, analyse it, and draw a small one.

Nodes are the sites (attributes "pos" and "type"), edges the bonds (key and attribute "index" =
bond index, attribute "type" = bond type); parallel bonds stay separate edges. The lattice is the
J1-J2 square lattice: nearest-neighbour bonds type 0, diagonal bonds type 1. The drawing goes to
j1j2_square.png in --out.

    python examples/to_networkx.py --quick
    python examples/to_networkx.py --length 100 --out results
"""

import argparse
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import networkx as nx

from morvane import Basis, Boundary, Graph, Unitcell

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--quick", action="store_true", help="a 6 x 6 lattice")
parser.add_argument("--length", type=int, default=60, help="cells per direction, a multiple of 6, default 60")
parser.add_argument("--out", type=Path, default=Path(__file__).resolve().parent / "output",
                    help="directory for j1j2_square.png (default: examples/output, ignored by git)")
args = parser.parse_args()
length = 6 if args.quick else args.length
if length < 6 or length % 6:
    parser.error("--length must be a multiple of 6")


def to_networkx(g: Graph) -> nx.MultiGraph:
    """A MultiGraph with one node per site and one edge per bond, keyed by bond index."""
    m = nx.MultiGraph()
    types = g.site_types_list()
    m.add_nodes_from((s, {"pos": tuple(xy), "type": types[s]}) for s, xy in enumerate(g.coordinates_list()))
    m.add_edges_from(
        (s, t, b, {"type": bt, "index": b}) for b, ((s, t), bt) in enumerate(zip(g.edges_list(), g.bond_types_list()))
    )
    return m


def j1j2_square(cells: int, boundary: Boundary) -> Graph:
    cell = Unitcell(2)
    cell.add_site([0.0, 0.0])
    for offset, bond_type in (([1, 0], 0), ([0, 1], 0), ([1, 1], 1), ([1, -1], 1)):
        cell.add_bond(0, 0, offset, bond_type=bond_type)
    return Graph.from_basis_unitcell_length(Basis.simple(2), cell, cells, boundary)


def check(what: str, got: object, expected: object) -> None:
    print(f"{what}: {got}")
    if got != expected:
        raise SystemExit(f"{what}: expected {expected}, got {got}")


# Parallel bonds survive: the 2 x 2 periodic square lattice has 8 bonds on 4 sites, 4 pairs.
tiny = to_networkx(Graph.simple(2, 2))
check("Graph.simple(2, 2) edges as MultiGraph", tiny.number_of_edges(), 8)
check("  as simple Graph", nx.Graph(tiny).number_of_edges(), 4)

g = j1j2_square(length, Boundary.Periodic)
m = to_networkx(g)
print(g, "->", m)
check("edges", m.number_of_edges(), g.num_bonds)
check("bond 5 in networkx", m.edges[g.source(5), g.target(5), 5], {"type": g.bond_type(5), "index": 5})

# Components: the whole lattice is connected; its diagonal bonds alone split it into the two
# sublattices of the checkerboard.
diagonal = m.edge_subgraph((s, t, b) for s, t, b, bt in m.edges(keys=True, data="type") if bt == 1)
check("connected components", nx.number_connected_components(m), 1)
check("components of the diagonal bonds", nx.number_connected_components(diagonal), 2)

# Degree histogram: every site of the periodic lattice has 8 bonds.
histogram = nx.degree_histogram(m)
print("degree histogram:", {d: c for d, c in enumerate(histogram) if c})
check("sites of degree 8", histogram[8] if len(histogram) > 8 else 0, g.num_sites)

# Shortest paths from site 0 to the site in cell (L/2, L/3) (site index = x + L y): with diagonal
# bonds it takes max(L/2, L/3) steps, with nearest-neighbour bonds alone L/2 + L/3.
target = length // 2 + length * (length // 3)
nearest = m.edge_subgraph((s, t, b) for s, t, b, bt in m.edges(keys=True, data="type") if bt == 0)
check(f"shortest path 0 -> {target}", nx.shortest_path_length(m, 0, target), length // 2)
check("  nearest-neighbour bonds only", nx.shortest_path_length(nearest, 0, target), length // 2 + length // 3)

# Draw a small open lattice: sites at their coordinates, bonds coloured by type.
small = to_networkx(j1j2_square(4, Boundary.Open))
fig, ax = plt.subplots(figsize=(5, 5))
pos = nx.get_node_attributes(small, "pos")
for bond_type, colour, style in ((0, "tab:blue", "solid"), (1, "tab:orange", "dashed")):
    edges = [(s, t) for s, t, bt in small.edges(data="type") if bt == bond_type]
    nx.draw_networkx_edges(small, pos, edgelist=edges, edge_color=colour, style=style, ax=ax)
nx.draw_networkx_nodes(small, pos, node_size=250, node_color="0.85", edgecolors="k", ax=ax)
nx.draw_networkx_labels(small, pos, font_size=8, ax=ax)
ax.set_title("J1 (solid) - J2 (dashed), 4 x 4 open")
ax.set_aspect("equal")
ax.set_axis_off()
args.out.mkdir(parents=True, exist_ok=True)
png = args.out / "j1j2_square.png"
fig.savefig(png, dpi=100, bbox_inches="tight")
print("drew", png)
