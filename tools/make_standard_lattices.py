"""Write the document of standard lattices that morvane_lattices ships.

    python tools/make_standard_lattices.py            # rewrite the shipped document
    python tools/make_standard_lattices.py --check    # exit 1 when it differs from this output
    python tools/make_standard_lattices.py --out FILE

Each lattice is given here only by its geometry: a basis and the fractional positions of its
sublattices. Everything else is derived: all pairs of sites at the k-th smallest distance
become the bonds of type k - 1 (k = 1, 2, 3), with their cell offsets, and the comments quote
the distances and coordination numbers found. The entries are written by morvane's own writers
and gathered under one LATTICES root.
"""

from __future__ import annotations

import argparse
import math
import sys
import textwrap
from dataclasses import dataclass
from fractions import Fraction
from itertools import product
from pathlib import Path

import numpy as np
import numpy.typing as npt

from morvane import Basis, Unitcell

ORDERS = 3
"""Neighbour shells shipped per lattice: nearest, next-nearest, third."""

# Distances closer than this (relative to the nearest-neighbour distance) are one shell.
SHELL_TOLERANCE = 1e-9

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


@dataclass(frozen=True)
class Bond:
    order: int  # 0 nearest, 1 next-nearest, 2 third
    source: int
    target: int
    offset: tuple[int, ...]


def _separation(matrix: npt.NDArray[np.float64], g: Geometry, s: int, t: int,
                offset: tuple[int, ...]) -> float:
    frac = [float(o + ft - fs) for o, fs, ft in zip(offset, g.sites[s], g.sites[t])]
    return float(np.linalg.norm(matrix @ np.array(frac)))


def _candidates(g: Geometry, reach: int) -> list[tuple[float, int, int, tuple[int, ...]]]:
    """Every pair (site s of cell 0, site t of cell o) with |o_i| <= reach, each unordered pair
    once: s < t, or s = t with the first non-zero component of o positive."""
    matrix = np.array(g.rows, dtype=np.float64)
    n, d = len(g.sites), len(g.rows)
    found = []
    for offset in product(range(-reach, reach + 1), repeat=d):
        negated = tuple(-o for o in offset)
        for s in range(n):
            for t in range(s, n):
                if s == t and offset <= negated:
                    continue  # the site itself, or the same pair seen from its other end
                found.append((_separation(matrix, g, s, t, offset), s, t, offset))
    return found


def _shells(distances: list[float], count: int) -> list[float]:
    """The `count` smallest distinct distances (fewer when there are fewer), those within the
    tolerance counted as one."""
    shells: list[float] = []
    for r in sorted(distances):
        if shells and r - shells[-1] <= SHELL_TOLERANCE * shells[0]:
            continue
        if len(shells) == count:
            break
        shells.append(r)
    return shells


def _reach_needed(g: Geometry, radius: float) -> int:
    """Cell offsets a pair at most `radius` apart can have: the fractional separation is
    M^-1 v, so its component i is at most |row i of M^-1| * radius, and the two fractional
    coordinates add less than 1."""
    inverse = np.linalg.inv(np.array(g.rows, dtype=np.float64))
    return int(math.ceil(float(np.max(np.linalg.norm(inverse, axis=1))) * radius * (1 + 1e-9))) + 1


def neighbour_bonds(g: Geometry, orders: int = ORDERS) -> tuple[list[float], list[Bond]]:
    """The distances of the first `orders` shells and all bonds to them, sorted by order,
    source, target and offset."""
    reach = 2
    while True:
        found = _candidates(g, reach)
        shells = _shells([r for r, *_ in found], orders)
        needed = _reach_needed(g, shells[-1]) if len(shells) == orders else 2 * reach
        if needed <= reach:
            break
        reach = needed
    tolerance = SHELL_TOLERANCE * shells[0]
    bonds = []
    for r, s, t, offset in found:
        for k, shell in enumerate(shells):
            if abs(r - shell) <= tolerance:
                bonds.append(Bond(k, s, t, offset))
    bonds.sort(key=lambda b: (b.order, b.source, b.target, b.offset))
    return shells, bonds


def coordination(g: Geometry, bonds: list[Bond], order: int) -> list[int]:
    """Neighbours of each sublattice in shell `order` (a bond from a site to its own image in
    another cell reaches two neighbours, one each way)."""
    counts = [0] * len(g.sites)
    for b in bonds:
        if b.order == order:
            counts[b.source] += 1
            counts[b.target] += 1
    return counts


def unitcell(g: Geometry, bonds: list[Bond]) -> Unitcell:
    cell = Unitcell(len(g.rows))
    for s, site in enumerate(g.sites):
        cell.add_site([float(f) for f in site], site_type=s)
    for b in bonds:
        cell.add_bond(b.source, b.target, list(b.offset), bond_type=b.order)
    return cell


def _entry_lines(document: str) -> list[str]:
    """The entry of a one-entry document: every line between the root's start and end tags."""
    lines = document.splitlines(keepends=True)
    if lines[0] != "<LATTICES>\n" or lines[-1] != "</LATTICES>\n":
        raise RuntimeError("unexpected writer output")
    return lines[1:-1]


ORDER_NAMES = ("nearest", "next-nearest", "third")


def _comment(paragraphs: list[str]) -> str:
    """An XML comment at entry indentation, each paragraph wrapped on its own lines."""
    lines: list[str] = []
    for paragraph in paragraphs:
        lines.extend(textwrap.wrap(paragraph, width=92) or [""])
    text = "\n".join(["  <!-- " + lines[0]] + ["       " + line for line in lines[1:]]) + " -->\n"
    if "--" in text[6:-5]:
        raise ValueError("an XML comment cannot hold '--'")
    return text


def _number(x: float) -> str:
    return f"{x:.12g}"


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


def lattice_comment(g: Geometry, shells: list[float], bonds: list[Bond]) -> list[str]:
    paragraphs = [f"{g.name}: {g.description}.", f"Sites: {g.sublattices}."]
    for k, r in enumerate(shells):
        z = coordination(g, bonds, k)
        if len(set(z)) == 1:
            counts = f"{z[0]} per site"
        else:
            counts = "per site of type " + ", ".join(f"{s}: {c}" for s, c in enumerate(z))
        paragraphs.append(f"Bond type {k}, {ORDER_NAMES[k]} neighbours: distance {_number(r)}, {counts}.")
    if g.name in THIRD_SHELL_NOTES:
        paragraphs.append(f"Note: {THIRD_SHELL_NOTES[g.name]}.")
    return paragraphs


def document() -> str:
    out = ["<LATTICES>\n", _comment(HEADER)]
    for g in LATTICES:
        shells, bonds = neighbour_bonds(g)
        out.append("\n")
        out.append(_comment(lattice_comment(g, shells, bonds)))
        out.extend(_entry_lines(Basis([list(row) for row in g.rows]).to_xml(g.name)))
        out.extend(_entry_lines(unitcell(g, bonds).to_xml(g.name)))
    out.append("</LATTICES>\n")
    return "".join(out)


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
