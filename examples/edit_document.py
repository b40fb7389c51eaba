"""Write a lattice document, read a graph from it, edit the graph, write it back, read it again.

The document lattices.xml (in --out) holds a basis (LATTICE), a unit cell (UNITCELL) and a small
graph (GRAPH). The graph is read with read_graph_from_file, gets a new site with bonds to its
corners, and replaces the old GRAPH entry through Graph.to_xml; a honeycomb built from the
document's basis and unit cell is added as a second GRAPH. Both are read back and compared field
by field with what was written, coordinates bit for bit.

    python examples/edit_document.py --quick
    python examples/edit_document.py --length 300 --out results
"""

import argparse
import xml.etree.ElementTree as ET
from pathlib import Path

import numpy as np

import morvane
from morvane import Boundary, Graph

DOCUMENT = """\
<LATTICES>
  <LATTICE name="triangular" dimension="2">
    <BASIS>
      <VECTOR>1 0</VECTOR>
      <VECTOR>0.5 0.8660254037844386</VECTOR>
    </BASIS>
  </LATTICE>
  <UNITCELL name="honeycomb" dimension="2" vertices="2">
    <VERTEX type="0"><COORDINATE>0 0</COORDINATE></VERTEX>
    <VERTEX type="1"><COORDINATE>0.3333333333333333 0.3333333333333333</COORDINATE></VERTEX>
    <EDGE type="0"><SOURCE vertex="1"/><TARGET vertex="2" offset="0 0"/></EDGE>
    <EDGE type="0"><SOURCE vertex="1"/><TARGET vertex="2" offset="-1 0"/></EDGE>
    <EDGE type="0"><SOURCE vertex="1"/><TARGET vertex="2" offset="0 -1"/></EDGE>
  </UNITCELL>
  <GRAPH name="plaquette" dimension="2" vertices="4">
    <VERTEX type="0"><COORDINATE>-0 0</COORDINATE></VERTEX>
    <VERTEX type="0"><COORDINATE>1 0</COORDINATE></VERTEX>
    <VERTEX type="0"><COORDINATE>1 1</COORDINATE></VERTEX>
    <VERTEX type="0"><COORDINATE>0 1</COORDINATE></VERTEX>
    <EDGE type="0" source="1" target="2"/>
    <EDGE type="0" source="2" target="3"/>
    <EDGE type="0" source="3" target="4"/>
    <EDGE type="0" source="4" target="1"/>
  </GRAPH>
</LATTICES>
"""

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--quick", action="store_true", help="a 3 x 3 honeycomb")
parser.add_argument("--length", type=int, default=100, help="honeycomb cells per direction, default 100")
parser.add_argument("--out", type=Path, default=Path(__file__).resolve().parent / "output",
                    help="directory for lattices.xml (default: examples/output, ignored by git)")
args = parser.parse_args()
length = 3 if args.quick else args.length


def fields(g: Graph) -> dict[str, object]:
    """Everything a graph holds; coordinates as bit patterns, so that -0.0 differs from 0.0."""
    return {
        "dimension": g.dimension,
        "num_sites": g.num_sites,
        "num_bonds": g.num_bonds,
        "coordinates": g.coordinates().view(np.uint64).tolist(),
        "site_types": g.site_types_list(),
        "edges": g.edges_list(),
        "bond_types": g.bond_types_list(),
    }


def check_same(what: str, got: Graph, expected: Graph) -> None:
    a, b = fields(got), fields(expected)
    differing = [name for name in a if a[name] != b[name]]
    if differing:
        raise SystemExit(f"{what}: {', '.join(differing)} differ")
    print(f"{what}: {got} equals what was written, field by field")


def replace_entry(path: Path, entry_xml: str) -> None:
    """Put the entry of the document entry_xml into the document at path, in place of the first
    entry of the same kind and name, or at the end."""
    tree = ET.parse(path)
    root = tree.getroot()
    (new,) = ET.fromstring(entry_xml)
    old = next((e for e in root if e.tag == new.tag and e.get("name") == new.get("name")), None)
    if old is None:
        root[-1].tail, new.tail = root.text, root[-1].tail  # keep the indentation
        root.append(new)
    else:
        new.tail = old.tail
        root[list(root).index(old)] = new
    path.write_text(ET.tostring(root, encoding="unicode") + "\n", encoding="utf-8")


args.out.mkdir(parents=True, exist_ok=True)
path = args.out / "lattices.xml"
path.write_text(DOCUMENT, encoding="utf-8")
print("wrote", path)

# Read the plaquette and check it against the document text, built here by hand.
g = morvane.read_graph_from_file(path, "plaquette")
expected = Graph(2)
for xy in ([-0.0, 0.0], [1.0, 0.0], [1.0, 1.0], [0.0, 1.0]):
    expected.add_site(xy)
for s in range(4):
    expected.add_bond(s, (s + 1) % 4)
check_same("plaquette as read", g, expected)

# Edit: a centre site of type 1, joined to the four corners by bonds of type 1. Its x coordinate
# 0.1 + 0.2 = 0.30000000000000004 shows that floats are written exactly.
centre = g.add_site([0.1 + 0.2, 0.5], site_type=1)
for corner in range(4):
    g.add_bond(corner, centre, bond_type=1)
print("edited", g)

basis_before = morvane.read_basis_from_file(path, "triangular").matrix_list()
cell_before = morvane.read_unitcell_from_file(path, "honeycomb").to_xml("honeycomb")
replace_entry(path, g.to_xml("plaquette"))

# A bigger graph from the document's own basis and unit cell, stored next to the plaquette.
basis = morvane.read_basis_from_file(path, "triangular")
cell = morvane.read_unitcell_from_file(path, "honeycomb")
honeycomb = Graph.from_basis_unitcell_length(basis, cell, length, Boundary.Open)
name = f"honeycomb_{length}x{length}"
replace_entry(path, morvane.write_graph_to_string(name, honeycomb))
print(f"wrote the edited plaquette and {name} to {path} ({path.stat().st_size} bytes)")

# Read everything back and compare.
check_same("plaquette", morvane.read_graph_from_file(path, "plaquette"), g)
check_same(name, Graph.from_xml_file(path, name), honeycomb)
if morvane.read_basis_from_file(path, "triangular").matrix_list() != basis_before:
    raise SystemExit("the basis changed")
if morvane.read_unitcell_from_file(path, "honeycomb").to_xml("honeycomb") != cell_before:
    raise SystemExit("the unit cell changed")
print("basis and unit cell unchanged")
text = path.read_text(encoding="utf-8")
print(text[: text.index("</GRAPH>") + len("</GRAPH>")] + "\n  ...")
