"""Bond list of the J1-J2 Heisenberg model H = sum_b J_type(b) S_i . S_j on a periodic square lattice.

Nearest-neighbour bonds have type 0 (coupling J1), diagonal bonds type 1 (coupling J2). The script
writes the bond list "i j J" to heisenberg_bonds.txt in --out and checks the classical energies of
the Neel state, N S^2 (2 J2 - 2 J1), and of the stripe state, -2 N S^2 J2, computed from the bonds.

    python examples/heisenberg_bonds.py --quick        # 4 x 4 lattice
    python examples/heisenberg_bonds.py --length 256 --j2 0.6 --out results
"""

import argparse
import math
from pathlib import Path

import numpy as np
import numpy.typing as npt

import morvane
from morvane import Basis, Boundary, Graph, Unitcell

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--quick", action="store_true", help="a 4 x 4 lattice")
parser.add_argument("--length", type=int, default=128, help="cells per direction (even), default 128")
parser.add_argument("--j1", type=float, default=1.0, help="nearest-neighbour coupling J1")
parser.add_argument("--j2", type=float, default=0.5, help="diagonal coupling J2")
parser.add_argument("--spin", type=float, default=0.5, help="classical spin length S")
parser.add_argument("--out", type=Path, default=Path(__file__).resolve().parent / "output",
                    help="directory for heisenberg_bonds.txt (default: examples/output, ignored by git)")
args = parser.parse_args()
length = 4 if args.quick else args.length
if length < 2 or length % 2:
    parser.error("--length must be even (and at least 2) for Neel and stripe states on a periodic lattice")

# One site per cell; bonds to the right and up (type 0) and along both diagonals (type 1).
cell = Unitcell(2)
cell.add_site([0.0, 0.0])
for offset, bond_type in (([1, 0], 0), ([0, 1], 0), ([1, 1], 1), ([1, -1], 1)):
    cell.add_bond(0, 0, offset, bond_type=bond_type)
periodic = [Boundary.Periodic, Boundary.Periodic]
lattice = Graph.from_basis_unitcell_extent(Basis.simple(2), cell, [length, length], periodic)
print(lattice)

# The Hamiltonian's bond list: sites i, j and coupling J of every bond, in bond order.
couplings = np.array([args.j1, args.j2])
ends = lattice.edges()
types = lattice.bond_types()
J = couplings[types]
for t, name in enumerate(("J1 (nearest neighbours)", "J2 (diagonals)")):
    print(f"type {t}: {name} = {couplings[t]:g}, {np.count_nonzero(types == t)} bonds")
print("first bonds (i, j, J):", [(int(i), int(j), float(c)) for (i, j), c in zip(ends[:4], J[:4])])

args.out.mkdir(parents=True, exist_ok=True)
bond_file = args.out / "heisenberg_bonds.txt"
table = np.column_stack([ends.astype(np.float64), J])
np.savetxt(bond_file, table, fmt=["%d", "%d", "%.17g"], header="i j J")
print(f"wrote {lattice.num_bonds} bonds to {bond_file}")

# Classical states S_i = S sign_i n, with one unit vector n for all sites (rotating n changes
# nothing). Neel: sign (-1)^(x+y); stripe: sign (-1)^x, from the integer site coordinates.
cells = np.rint(lattice.coordinates()).astype(np.int64)
n = np.array([1.0, 2.0, 2.0]) / 3.0
i, j = ends[:, 0], ends[:, 1]


def classical_energy(parity: npt.NDArray[np.int64]) -> float:
    spins = args.spin * (1.0 - 2.0 * (parity % 2))[:, np.newaxis] * n
    return float(np.sum(J * np.einsum("bk,bk->b", spins[i], spins[j])))


# Per site: two nearest-neighbour and two diagonal bonds. Neel: the former antiparallel, the latter
# parallel; stripe: one nearest-neighbour bond parallel, one antiparallel, both diagonals antiparallel.
N, S2 = lattice.num_sites, args.spin**2
for state, parity, exact in (
    ("Neel", cells[:, 0] + cells[:, 1], N * S2 * (2 * args.j2 - 2 * args.j1)),
    ("stripe", cells[:, 0], N * S2 * (-2 * args.j2)),
):
    energy = classical_energy(parity)
    print(f"{state} energy: {energy:.12g} (exact {exact:.12g}), per site {energy / N:.12g}")
    if not math.isclose(energy, exact, rel_tol=1e-12, abs_tol=1e-9):
        raise SystemExit(f"{state} energy {energy!r} differs from the exact value {exact!r}")
print(f"morvane {morvane.__version__}: classical energies match the exact values")
