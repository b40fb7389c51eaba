"""A lattice document written from lattice values: a LATTICE and a UNITCELL entry per lattice,
under one LATTICES root, by morvane's own writers, each entry after a comment that quotes the
shell distances and coordination numbers found."""

from __future__ import annotations

import textwrap
from collections.abc import Iterable, Sequence
from dataclasses import dataclass
from typing import SupportsIndex

import numpy as np

from ._lattice import Lattice
from ._shells import _index, shell_bonds

_ORDINALS = ("nearest", "next-nearest", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth",
             "tenth")


@dataclass(frozen=True)
class DocumentEntry:
    """One lattice of a document: its entry name, its lattice value, and the comment paragraphs
    written before (description) and after (notes) the lines on its neighbour shells."""

    name: str
    lattice: Lattice
    description: Sequence[str] = ()
    notes: Sequence[str] = ()


def _comment(paragraphs: Sequence[str]) -> str:
    """An XML comment at entry indentation, each paragraph wrapped on its own lines."""
    lines: list[str] = []
    for paragraph in paragraphs:
        lines.extend(textwrap.wrap(paragraph, width=92) or [""])
    text = "\n".join(["  <!-- " + lines[0]] + ["       " + line for line in lines[1:]]) + " -->\n"
    if "--" in text[6:-5]:
        raise ValueError("an XML comment cannot hold '--'")
    return text


def _entry_lines(document: str) -> list[str]:
    """The entry of a one-entry document: every line between the root's start and end tags."""
    lines = document.splitlines(keepends=True)
    if lines[0] != "<LATTICES>\n" or lines[-1] != "</LATTICES>\n":
        raise RuntimeError("unexpected writer output")
    return lines[1:-1]


def _ordinal(k: int) -> str:
    return _ORDINALS[k] if k < len(_ORDINALS) else f"{k + 1}th"


def shell_paragraphs(lattice: Lattice, max_order: int) -> list[str]:
    """A line per shell: its bond type, distance and the neighbours of a site of each sublattice
    (a bond from a site to its own image in another cell reaches two, one each way)."""
    shells, bonds = shell_bonds(lattice, max_order)
    n = lattice.num_sublattices
    out = []
    for k, r in enumerate(shells):
        mine = bonds.bond_type == k
        z = (np.bincount(bonds.source[mine], minlength=n) + np.bincount(bonds.target[mine], minlength=n)).tolist()
        if len(set(z)) == 1:
            counts = f"{z[0]} per site"
        else:
            counts = "per site of type " + ", ".join(f"{s}: {c}" for s, c in enumerate(z))
        out.append(f"Bond type {k}, {_ordinal(k)} neighbours: distance {r:.12g}, {counts}.")
    return out


def lattices_document(entries: Iterable[DocumentEntry], max_order: SupportsIndex = 1,
                      header: Sequence[str] = ()) -> str:
    """The text of a lattice document with every entry's lattice and unit cell, the bonds of the
    first `max_order` neighbour shells (bond type k - 1 for shell k, sorted by type, source,
    target and offset), and the `header` paragraphs as a comment at the top."""
    orders = _index(max_order, "max_order")
    if orders < 1:
        raise ValueError(f"max_order must be at least 1 (1 nearest neighbours only, 2 with next-nearest, ...), "
                         f"got {orders}")
    out = ["<LATTICES>\n"]
    if header:
        out.append(_comment(header))
    for e in entries:
        out.append("\n")
        out.append(_comment([*e.description, *shell_paragraphs(e.lattice, orders), *e.notes]))
        out.extend(_entry_lines(e.lattice.basis().to_xml(e.name)))
        out.extend(_entry_lines(e.lattice.unitcell(orders).to_xml(e.name)))
    out.append("</LATTICES>\n")
    return "".join(out)
