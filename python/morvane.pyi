from os import PathLike
from typing import Any, ClassVar, Sequence, SupportsFloat, SupportsIndex, final

import numpy as np
import numpy.typing as npt

__version__: str
__all__ = [
    "__version__",
    "Boundary",
    "Basis",
    "Unitcell",
    "Graph",
    "read_basis_from_string",
    "read_unitcell_from_string",
    "read_graph_from_string",
    "read_basis_from_file",
    "read_unitcell_from_file",
    "read_graph_from_file",
    "write_basis_to_string",
    "write_unitcell_to_string",
    "write_graph_to_string",
    "version",
]

_Index = SupportsIndex
_Float = SupportsFloat | SupportsIndex
# Any sequence but a str is read item by item, a NumPy array (a row of coordinates(), say) included.
_Numbers = np.integer[Any] | np.floating[Any]
_FloatSeq = Sequence[_Float] | npt.NDArray[_Numbers]
_IndexSeq = Sequence[_Index] | npt.NDArray[np.integer[Any]]
_Matrix = Sequence[Sequence[_Float] | npt.NDArray[_Numbers]] | npt.NDArray[_Numbers]

@final
class Boundary:
    """Boundary kind of one lattice direction: `Open` drops the bonds that leave the box,
    `Periodic` wraps them around. A member equals itself and its integer (Open == 0,
    Periodic == 1); members cannot be constructed, hashed or ordered."""
    Open: ClassVar[Boundary]
    Periodic: ClassVar[Boundary]
    def __int__(self) -> int:
        """0 for Open, 1 for Periodic."""
    def __eq__(self, value: object, /) -> bool:
        """True for the same member or its integer (Open == 0, Periodic == 1), False otherwise."""
    def __ne__(self, value: object, /) -> bool:
        """The negation of ==."""
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class Basis:
    """Basis vectors of a lattice: a square matrix whose *columns* are the vectors a_0 … a_{d-1},
    handed over and back row by row."""
    def __new__(cls, matrix: _Matrix) -> Basis:
        """A basis from the matrix given row by row (row i holds component i of every vector).

        Raises ValueError "basis matrix must be square" (rows of another length included),
        TypeError for non-numbers, MemoryError for a matrix that could never fit.
        """
    @staticmethod
    def simple(dim: _Index) -> Basis:
        """The dim x dim identity: unit vectors along the axes. Raises OverflowError for a
        negative dim, MemoryError for one that could never fit."""
    @staticmethod
    def from_xml(xml: str, name: str) -> Basis:
        """The `LATTICE` entry `name` of the document text `xml` (as read_basis_from_string).

        Raises ValueError for a malformed document, a missing entry or a dimension mismatch.
        """
    @staticmethod
    def from_xml_file(path: str | PathLike[str], name: str) -> Basis:
        """The `LATTICE` entry `name` of the UTF-8 document file at `path` (as
        read_basis_from_file). Raises OSError "I/O error: …" when the file cannot be read, and
        ValueError as from_xml."""
    def to_xml(self, name: str) -> str:
        """A whole document holding this basis as the `LATTICE` entry `name` (as write_basis_to_string)."""
    def volume(self) -> float:
        """|det M|, the volume of one cell."""
    def matrix(self) -> npt.NDArray[np.float64]:
        """A new float64 array (d, d), row i holding component i of every basis vector (the
        vectors are the columns). Imports NumPy on first use."""
    def matrix_list(self) -> list[list[float]]:
        """The matrix as a new list of rows, without NumPy."""
    @property
    def dimension(self) -> int:
        """The number of basis vectors (and of components of each)."""

@final
class Unitcell:
    """Sites at fractional coordinates in [0, 1) and bonds from a site of a cell to a site of
    the cell at an integer offset: the motif repeated by Graph.from_basis_unitcell_extent."""
    def __new__(cls, dim: _Index) -> Unitcell:
        """An empty unit cell of dimension dim. Raises OverflowError for a negative dim."""
    @staticmethod
    def simple(dim: _Index) -> Unitcell:
        """One site at the origin with one bond to the next cell along each direction (offset
        +1 along direction i, bond type 0). Raises MemoryError for a dim that could never fit."""
    @staticmethod
    def from_xml(xml: str, name: str) -> Unitcell:
        """The `UNITCELL` entry `name` of the document text `xml` (as read_unitcell_from_string).

        Raises ValueError for a malformed document or a missing entry, and RuntimeError
        "morvane-core panicked" for values the cell refuses (a coordinate outside [0, 1), a
        vertex beyond the vertex count).
        """
    @staticmethod
    def from_xml_file(path: str | PathLike[str], name: str) -> Unitcell:
        """The `UNITCELL` entry `name` of the UTF-8 document file at `path`. Raises OSError
        "I/O error: …" when the file cannot be read, otherwise as from_xml."""
    def to_xml(self, name: str) -> str:
        """A whole document holding this cell as the `UNITCELL` entry `name` (as write_unitcell_to_string)."""
    def max_neighbors(self) -> int:
        """The largest number of bond ends at one site of the cell."""
    def add_site(self, coordinate: _FloatSeq, site_type: _Index = 0) -> int:
        """Appends a site at the fractional coordinate (one value per direction, each in
        [0, 1)) and returns its index.

        Raises ValueError "site coordinate dimension mismatch: …" or "site coordinate values
        must be in [0, 1)", OverflowError for a type beyond 32 bits.
        """
    def add_bond(
        self, source: _Index, target: _Index, target_offset: _IndexSeq, bond_type: _Index = 0
    ) -> int:
        """Appends a bond from site `source` of a cell to site `target` of the cell at
        `target_offset` (one integer per direction) and returns its index.

        Raises IndexError "source index out of range" / "target index out of range",
        ValueError "target offset dimension mismatch: …".
        """
    def site_type(self, site: _Index) -> int:
        """The type of a site. Raises IndexError "site index out of range"."""
    def coordinate(self, site: _Index) -> list[float]:
        """The fractional coordinate of a site, a new list. Raises IndexError "site index out of range"."""
    def bond_source(self, bond: _Index) -> int:
        """The source site of a bond. Raises IndexError "bond index out of range"."""
    def bond_target(self, bond: _Index) -> int:
        """The target site of a bond. Raises IndexError "bond index out of range"."""
    def bond_type(self, bond: _Index) -> int:
        """The type of a bond. Raises IndexError "bond index out of range"."""
    def bond_offset(self, bond: _Index) -> list[int]:
        """The cell offset of a bond's target, a new list. Raises IndexError "bond index out of
        range"."""
    @property
    def dimension(self) -> int:
        """The number of directions."""
    @property
    def num_sites(self) -> int:
        """The number of sites."""
    @property
    def num_bonds(self) -> int:
        """The number of bonds."""

@final
class Graph:
    """Sites with coordinates and types, joined by bonds with types; every site knows its
    neighbours in the order its bonds were added. Indices count from 0 and never change."""
    def __new__(cls, dim: _Index) -> Graph:
        """An empty graph whose sites have dim coordinates. Raises OverflowError for a
        negative dim."""
    @staticmethod
    def simple(dim: _Index, length: _Index) -> Graph:
        """The periodic hypercubic lattice of length cells per direction (length**dim sites).

        Raises ValueError "length must be positive", MemoryError for a lattice that could
        never fit.
        """
    @staticmethod
    def fully_connected(num_sites: _Index) -> Graph:
        """The complete graph on num_sites sites, dimension 0, bonds in the order (0, 1), (0, 2),
        …, (n-2, n-1). Raises MemoryError for a graph that could never fit."""
    @staticmethod
    def from_xml(xml: str, name: str) -> Graph:
        """The `GRAPH` entry `name` of the document text `xml` (as read_graph_from_string).

        Raises ValueError for a malformed document or a missing entry, and RuntimeError
        "morvane-core panicked" for an `EDGE` the graph refuses (vertex 0, a vertex beyond the
        count, a self loop); vertex numbers count from 1.
        """
    @staticmethod
    def from_xml_file(path: str | PathLike[str], name: str) -> Graph:
        """The `GRAPH` entry `name` of the UTF-8 document file at `path`. Raises OSError
        "I/O error: …" when the file cannot be read, otherwise as from_xml."""
    def to_xml(self, name: str) -> str:
        """A whole document holding this graph as the `GRAPH` entry `name` (as write_graph_to_string)."""
    @staticmethod
    def from_basis_unitcell_extent(
        basis: Basis, unitcell: Unitcell, extent: _IndexSeq, boundary: Sequence[Boundary]
    ) -> Graph:
        """Repeats the unit cell over extent[i] cells along direction i (direction 0 numbered
        fastest; site s of cell c is site c*n + s) at basis·(cell + fractional coordinate);
        bonds leaving the box wrap (Periodic) or are dropped (Open), self loops are dropped.

        Raises ValueError when the dimensions of basis, unitcell, extent and boundary differ
        or an extent is not positive, MemoryError for a lattice that could never fit.
        """
    @staticmethod
    def from_basis_unitcell_length(basis: Basis, unitcell: Unitcell, length: _Index, boundary: Boundary) -> Graph:
        """from_basis_unitcell_extent with the same length and boundary in every direction.
        Raises ValueError "length must be positive" or for differing dimensions."""
    def site_type(self, site: _Index) -> int:
        """The type of a site. Raises IndexError "site index out of range"."""
    def coordinate(self, site: _Index) -> list[float]:
        """The real-space coordinate of a site, a new list. Raises IndexError "site index out of range"."""
    def num_neighbors(self, site: _Index) -> int:
        """The number of bond ends at the site (a parallel bond counts each time). Raises
        IndexError "site index out of range"."""
    def neighbor(self, site: _Index, neighbor: _Index) -> int:
        """The site at the other end of the site's neighbor-th bond, in the order the bonds were
        added. Raises IndexError "site index out of range" / "neighbor index out of range"."""
    def neighbor_bond(self, site: _Index, neighbor: _Index) -> int:
        """The index of the site's neighbor-th bond. Raises IndexError as neighbor."""
    def bond_type(self, bond: _Index) -> int:
        """The type of a bond. Raises IndexError "bond index out of range"."""
    def source(self, bond: _Index) -> int:
        """The bond's source site. Raises IndexError "bond index out of range"."""
    def target(self, bond: _Index) -> int:
        """The bond's target site. Raises IndexError "bond index out of range"."""
    def edge_sites(self, bond: _Index) -> tuple[int, int]:
        """(source, target) of the bond. Raises IndexError "bond index out of range"."""
    def add_site(self, coordinate: _FloatSeq, site_type: _Index = 0) -> int:
        """Appends a site at the real-space coordinate (one value per direction) and returns
        its index. Raises ValueError "site coordinate dimension mismatch: …", OverflowError for
        a type beyond 32 bits."""
    def add_bond(self, source: _Index, target: _Index, bond_type: _Index = 0) -> int:
        """Appends a bond between two different sites and returns its index; the same pair
        twice gives parallel bonds. Raises IndexError "source index out of range" / "target
        index out of range", ValueError "self loop is not allowed"."""
    def coordinates(self) -> npt.NDArray[np.float64]:
        """A new float64 array (num_sites, dimension); (0, 0) for a graph without sites."""
    def site_types(self) -> npt.NDArray[np.int32]:
        """A new int32 array (num_sites,) of site types."""
    def edges(self) -> npt.NDArray[np.uint64]:
        """A new uint64 array (num_bonds, 2) of (source, target); (0, 0) for a graph without
        bonds, so use .reshape(-1, 2) where the bond count may be 0."""
    def bond_types(self) -> npt.NDArray[np.int32]:
        """A new int32 array (num_bonds,) of bond types."""
    def coordinates_list(self) -> list[list[float]]:
        """The coordinates as a new list of lists, without NumPy."""
    def site_types_list(self) -> list[int]:
        """The site types as a new list, without NumPy."""
    def edges_list(self) -> list[list[int]]:
        """The bonds as a new list of [source, target], without NumPy."""
    def bond_types_list(self) -> list[int]:
        """The bond types as a new list, without NumPy."""
    @property
    def dimension(self) -> int:
        """The number of coordinates of every site."""
    @property
    def num_sites(self) -> int:
        """The number of sites."""
    @property
    def num_bonds(self) -> int:
        """The number of bonds."""

def read_basis_from_string(xml: str, name: str) -> Basis:
    """The `LATTICE` entry `name` of the document text `xml`. Raises ValueError for a malformed
    document ("XML parse error: …"), a missing entry ("lattice entry not found: …") or
    vectors that disagree with each other or with `dimension`."""
def read_unitcell_from_string(xml: str, name: str) -> Unitcell:
    """The `UNITCELL` entry `name` of the document text `xml`. Raises ValueError for a malformed
    document or a missing entry, RuntimeError "morvane-core panicked" for a coordinate outside
    [0, 1) or a vertex beyond the vertex count."""
def read_graph_from_string(xml: str, name: str) -> Graph:
    """The `GRAPH` entry `name` of the document text `xml`. Raises ValueError for a malformed
    document or a missing entry, RuntimeError "morvane-core panicked" for an `EDGE` with
    vertex 0, a vertex beyond the count or a self loop (vertex numbers count from 1)."""
def read_basis_from_file(path: str | PathLike[str], name: str) -> Basis:
    """read_basis_from_string of the UTF-8 file at `path`. Raises OSError "I/O error: …" when
    the file cannot be read or is not UTF-8."""
def read_unitcell_from_file(path: str | PathLike[str], name: str) -> Unitcell:
    """read_unitcell_from_string of the UTF-8 file at `path`. Raises OSError "I/O error: …"
    when the file cannot be read or is not UTF-8."""
def read_graph_from_file(path: str | PathLike[str], name: str) -> Graph:
    """read_graph_from_string of the UTF-8 file at `path`. Raises OSError "I/O error: …" when
    the file cannot be read or is not UTF-8."""
def write_basis_to_string(name: str, basis: Basis) -> str:
    """A whole document holding one `LATTICE` entry named `name`; floats in their shortest
    exact form, so reading it back gives the same matrix."""
def write_unitcell_to_string(name: str, unitcell: Unitcell) -> str:
    """A whole document holding one `UNITCELL` entry named `name` (vertices numbered from 1)."""
def write_graph_to_string(name: str, graph: Graph) -> str:
    """A whole document holding one `GRAPH` entry named `name` (vertices numbered from 1)."""
def version() -> str:
    """The module's version, the same as __version__."""
