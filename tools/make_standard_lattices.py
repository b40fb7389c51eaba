"""Write the document of standard lattices that morvane_lattices ships.

    python tools/make_standard_lattices.py            # rewrite the shipped document
    python tools/make_standard_lattices.py --check    # exit 1 when it differs from this output
    python tools/make_standard_lattices.py --out FILE

Each lattice is given here only by its geometry: a basis and the fractional positions of its
sublattices. Everything else is derived by morvane_lattices itself (lattices_document): all
pairs of sites at the k-th smallest distance become the bonds of type k - 1 (k = 1, 2, 3), with
their cell offsets, and the comments quote the distances and coordination numbers found. The
entries are written by morvane's own writers and gathered under one LATTICES root.
"""

from __future__ import annotations

import argparse
import math
import sys
from dataclasses import dataclass
from fractions import Fraction
from pathlib import Path

from morvane_lattices import DocumentEntry, Lattice, lattices_document

ORDERS = 3
"""Neighbour shells shipped per lattice: nearest, next-nearest, third."""

DOCUMENT = Path(__file__).resolve().parent.parent / "python" / "morvane_lattices" / "standard_lattices.xml"

HALF = Fraction(1, 2)
THIRD = Fraction(1, 3)
QUARTER = Fraction(1, 4)
SQRT3_2 = math.sqrt(3) / 2


@dataclass(frozen=True)
class Geometry:
    name: str
    description: str
    # Row by row, as Basis takes it: the basis vectors are the columns.
    rows: tuple[tuple[float, ...], ...]
    # Fractional coordinates of the sublattices; sublattice s has site type s.
    sites: tuple[tuple[Fraction, ...], ...]
    sublattices: str


TRIANGULAR_ROWS = ((1.0, 0.5), (0.0, SQRT3_2))
SQUARE_ROWS = ((1.0, 0.0), (0.0, 1.0))
CUBIC_ROWS = ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))
# Primitive vectors of the face-centred cubic lattice of cube edge 1: (0, 1/2, 1/2),
# (1/2, 0, 1/2), (1/2, 1/2, 0); the matrix is symmetric, so rows and columns agree.
FCC_ROWS = ((0.0, 0.5, 0.5), (0.5, 0.0, 0.5), (0.5, 0.5, 0.0))
# Body-centred cubic of cube edge 1: (-1/2, 1/2, 1/2), (1/2, -1/2, 1/2), (1/2, 1/2, -1/2).
BCC_ROWS = ((-0.5, 0.5, 0.5), (0.5, -0.5, 0.5), (0.5, 0.5, -0.5))

LATTICES = (
    Geometry("chain", "one-dimensional chain of spacing 1", ((1.0,),), ((Fraction(0),),),
             "one site per cell, type 0"),
    Geometry("square", "square lattice of spacing 1, basis (1, 0), (0, 1)", SQUARE_ROWS,
             ((Fraction(0), Fraction(0)),), "one site per cell, type 0"),
    Geometry("triangular", "triangular lattice of spacing 1, basis (1, 0), (1/2, sqrt(3)/2)",
             TRIANGULAR_ROWS, ((Fraction(0), Fraction(0)),), "one site per cell, type 0"),
    Geometry("honeycomb", "honeycomb lattice on the triangular basis (1, 0), (1/2, sqrt(3)/2)",
             TRIANGULAR_ROWS, ((Fraction(0), Fraction(0)), (THIRD, THIRD)),
             "type 0 (A) at fractional (0, 0), type 1 (B) at (1/3, 1/3)"),
    Geometry("kagome", "kagome lattice on the triangular basis (1, 0), (1/2, sqrt(3)/2)",
             TRIANGULAR_ROWS, ((Fraction(0), Fraction(0)), (HALF, Fraction(0)), (Fraction(0), HALF)),
             "type 0 at fractional (0, 0), type 1 at (1/2, 0) (along a_0), type 2 at (0, 1/2) (along a_1)"),
    Geometry("lieb", "Lieb lattice (line-centred square) on the square basis (1, 0), (0, 1)",
             SQUARE_ROWS, ((Fraction(0), Fraction(0)), (HALF, Fraction(0)), (Fraction(0), HALF)),
             "type 0 the corner site at (0, 0), type 1 the edge centre at (1/2, 0), "
             "type 2 the edge centre at (0, 1/2)"),
    Geometry("simple_cubic", "simple cubic lattice of spacing 1", CUBIC_ROWS,
             ((Fraction(0), Fraction(0), Fraction(0)),), "one site per cell, type 0"),
    Geometry("bcc", "body-centred cubic lattice, cube edge 1, primitive basis "
             "(-1/2, 1/2, 1/2), (1/2, -1/2, 1/2), (1/2, 1/2, -1/2)", BCC_ROWS,
             ((Fraction(0), Fraction(0), Fraction(0)),), "one site per (primitive) cell, type 0"),
    Geometry("fcc", "face-centred cubic lattice, cube edge 1, primitive basis "
             "(0, 1/2, 1/2), (1/2, 0, 1/2), (1/2, 1/2, 0)", FCC_ROWS,
             ((Fraction(0), Fraction(0), Fraction(0)),), "one site per (primitive) cell, type 0"),
    Geometry("diamond", "diamond lattice, cube edge 1, on the fcc primitive basis "
             "(0, 1/2, 1/2), (1/2, 0, 1/2), (1/2, 1/2, 0)", FCC_ROWS,
             ((Fraction(0), Fraction(0), Fraction(0)), (QUARTER, QUARTER, QUARTER)),
             "type 0 (A) at (0, 0, 0), type 1 (B) at fractional (1/4, 1/4, 1/4), "
             "that is at (1/4, 1/4, 1/4) in space"),
    Geometry("pyrochlore", "pyrochlore lattice (corner-sharing tetrahedra), cube edge 1, on the "
             "fcc primitive basis (0, 1/2, 1/2), (1/2, 0, 1/2), (1/2, 1/2, 0)", FCC_ROWS,
             ((Fraction(0), Fraction(0), Fraction(0)), (HALF, Fraction(0), Fraction(0)),
              (Fraction(0), HALF, Fraction(0)), (Fraction(0), Fraction(0), HALF)),
             "type 0 at (0, 0, 0); types 1, 2, 3 at fractional 1/2 along a_0, a_1, a_2, "
             "in space (0, 1/4, 1/4), (1/4, 0, 1/4), (1/4, 1/4, 0): one tetrahedron per cell"),
)

# Said of a lattice whose third shell holds pairs that the literature often splits in two.
THIRD_SHELL_NOTES = {
    "kagome": "the third shell holds both the pairs across a hexagon and the pairs two steps "
              "along a straight line",
    "pyrochlore": "the third shell holds both the pairs two steps along a straight chain and "
                  "the pairs across a hexagon",
}


HEADER = [
    "Standard lattices of morvane_lattices, generated by tools/make_standard_lattices.py from "
    "the geometry of each lattice; do not edit by hand.",
    "Each lattice has a LATTICE entry (its basis, one VECTOR per basis vector) and a UNITCELL "
    "entry of the same name. Site type = sublattice. Bond type = neighbour order minus one: "
    "type 0 joins nearest neighbours, type 1 next-nearest, type 2 third neighbours. Type k - 1 "
    "joins every pair of sites at the k-th smallest distance between two sites of the lattice "
    "(so in a lattice with unlike sublattices a site may have no neighbour of some type). An "
    "EDGE joins its SOURCE vertex in cell n to its TARGET vertex in cell n + offset. Bonds are "
    "sorted by type, source, target and offset; each pair of sites appears once.",
]


def entry(g: Geometry) -> DocumentEntry:
    lattice = Lattice(g.rows, [[float(f) for f in site] for site in g.sites])
    notes = [f"Note: {THIRD_SHELL_NOTES[g.name]}."] if g.name in THIRD_SHELL_NOTES else []
    return DocumentEntry(g.name, lattice, [f"{g.name}: {g.description}.", f"Sites: {g.sublattices}."], notes)


def document() -> str:
    return lattices_document([entry(g) for g in LATTICES], ORDERS, HEADER)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0] if __doc__ else None)
    parser.add_argument("--out", type=Path, default=DOCUMENT, help=f"file to write (default: {DOCUMENT})")
    parser.add_argument("--check", action="store_true", help="only compare with the file; exit 1 when it differs")
    args = parser.parse_args(argv)
    text = document()
    if args.check:
        same = args.out.is_file() and args.out.read_text(encoding="utf-8") == text
        print(f"{args.out}: {'up to date' if same else 'differs from the generated document'}")
        return 0 if same else 1
    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_text(text, encoding="utf-8")
    print(f"wrote {args.out} ({len(LATTICES)} lattices)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
