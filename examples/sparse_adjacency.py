"""Sparse adjacency matrix and graph Laplacian of a periodic honeycomb lattice with SciPy.

Builds the symmetric CSR adjacency matrix from edges() (parallel bonds summed), checks its row
sums against num_neighbors, and compares the lowest eigenvalues of the Laplacian L = D - A from
scipy.sparse.linalg.eigsh with the exact Bloch spectrum 3 -+ |1 + exp(i k1) + exp(i k2)|.
The small honeycomb's adjacency matrix is saved to honeycomb_adjacency.npz in --out.

    python examples/sparse_adjacency.py --quick
    python examples/sparse_adjacency.py --length 500 --eig-length 30 --out results
"""

import argparse
import math
from pathlib import Path

import numpy as np
import scipy.sparse as sp
from scipy.sparse.linalg import eigsh

from morvane import Basis, Boundary, Graph, Unitcell

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--quick", action="store_true", help="small sizes")
parser.add_argument("--length", type=int, default=300, help="cells per direction for the adjacency, default 300")
parser.add_argument("--eig-length", type=int, default=24, help="cells per direction for the spectrum, default 24")
parser.add_argument("--num-eigenvalues", type=int, default=12, help="how many of the lowest eigenvalues")
parser.add_argument("--out", type=Path, default=Path(__file__).resolve().parent / "output",
                    help="directory for honeycomb_adjacency.npz (default: examples/output, ignored by git)")
args = parser.parse_args()
length, eig_length, k = (8, 4, 6) if args.quick else (args.length, args.eig_length, args.num_eigenvalues)


def honeycomb(cells: int) -> Graph:
    """cells x cells honeycomb, periodic; sublattice A is site 0 of a cell, B site 1."""
    basis = Basis([[1.0, 0.5], [0.0, math.sqrt(3) / 2]])
    cell = Unitcell(2)
    cell.add_site([0.0, 0.0])
    cell.add_site([1 / 3, 1 / 3], site_type=1)
    for offset in ([0, 0], [-1, 0], [0, -1]):
        cell.add_bond(0, 1, offset)
    return Graph.from_basis_unitcell_length(basis, cell, cells, Boundary.Periodic)


def adjacency(g: Graph) -> sp.csr_matrix:
    """Symmetric adjacency matrix: A[i, j] is the number of bonds joining i and j."""
    ends = g.edges().astype(np.int64)
    rows = np.concatenate([ends[:, 0], ends[:, 1]])
    cols = np.concatenate([ends[:, 1], ends[:, 0]])
    ones = np.ones(rows.size)
    # Converting COO to CSR adds up duplicate entries: parallel bonds count twice.
    return sp.coo_matrix((ones, (rows, cols)), shape=(g.num_sites, g.num_sites)).tocsr()


def check_degrees(g: Graph, a: sp.csr_matrix) -> None:
    degree = np.asarray(a.sum(axis=1)).ravel()
    expected = np.array([g.num_neighbors(s) for s in range(g.num_sites)], dtype=np.float64)
    if not np.array_equal(degree, expected):
        raise SystemExit(f"degrees differ from num_neighbors at sites {np.flatnonzero(degree != expected)[:10]}")
    if (a - a.T).count_nonzero() != 0:
        raise SystemExit("adjacency matrix is not symmetric")
    print(f"{g}: {a.nnz} nonzeros, degrees {sorted(set(degree.astype(int).tolist()))} match num_neighbors")


big = honeycomb(length)
check_degrees(big, adjacency(big))

# On a single periodic cell all three bonds join the same two sites: three parallel bonds.
one = honeycomb(1)
check_degrees(one, adjacency(one))
print("one cell:", adjacency(one).toarray().tolist())

# Lowest Laplacian eigenvalues of a small honeycomb: shift-invert around a small negative sigma,
# since L is positive semidefinite and its smallest eigenvalue is 0.
small = honeycomb(eig_length)
a = adjacency(small)
check_degrees(small, a)
laplacian = sp.diags(np.asarray(a.sum(axis=1)).ravel()) - a
k = min(k, small.num_sites - 2)
found = np.sort(eigsh(laplacian.tocsc(), k=k, sigma=-0.1, which="LM", return_eigenvectors=False))

# Bloch: for wave vector (k1, k2) = 2 pi (m, n) / eig_length the 2x2 block is [[3, -f], [-f*, 3]],
# f = 1 + exp(-i k1) + exp(-i k2), with eigenvalues 3 - |f| and 3 + |f|.
q = 2 * np.pi * np.arange(eig_length) / eig_length
k1, k2 = np.meshgrid(q, q)
f = np.abs(1 + np.exp(-1j * k1) + np.exp(-1j * k2)).ravel()
exact = np.sort(np.concatenate([3 - f, 3 + f]))[:k]
print(f"{k} lowest Laplacian eigenvalues of {small}:")
for e, x in zip(found, exact):
    print(f"  {e:12.9f}   exact {x:12.9f}")
if not np.allclose(found, exact, atol=1e-8):
    raise SystemExit(f"eigsh eigenvalues {found} differ from the exact spectrum {exact}")
print("eigenvalues match the exact Bloch spectrum")

args.out.mkdir(parents=True, exist_ok=True)
sp.save_npz(args.out / "honeycomb_adjacency.npz", a)
print("wrote", args.out / "honeycomb_adjacency.npz")
