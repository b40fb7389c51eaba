#!/usr/bin/env python3
"""morvane benchmarks: every figure beside a baseline measured in the same run.

    python benchmarks/run.py               full sizes, each row judged against its target
    python benchmarks/run.py --quick       small sizes for CI, nothing judged
    python benchmarks/run.py --markdown    the table as Markdown, with date and machine
    python benchmarks/run.py --only export run only the benchmarks whose name contains "export"
    python benchmarks/run.py --large       also the 10^8-site square lattice (about 8 GB; not in CI)

Absolute times on shared machines mean little, so each of our figures is printed beside a
baseline timed in the same process (alternating with ours, best of a few repeats, garbage
collection off while timing), and the ratio ours / baseline is what the targets constrain.
Peer libraries (igraph, rustworkx, networkx) are timed where installed; their ratio is
peer / ours, so above 1 means we are faster. Cold rows and memory peaks come from fresh processes
running the child programs beside this file (child_*.py); the document rows beside pugixml and
std::to_chars run in document_peers.py, with the C++ of peers/ compiled by peer_library.py.
"""

from __future__ import annotations

import argparse
import datetime
import gc
import json
import math
import os
import pickle
import platform
import random
import subprocess
import sys
import tempfile
import time
import dataclasses
from collections.abc import Callable
from dataclasses import dataclass
from decimal import Decimal
from typing import Any

import numpy as np

import morvane
from morvane import Boundary, Graph

from lattice_builders import honeycomb
from timing import timed

# The child programs (fresh processes for cold rows and memory peaks) sit beside this file.
HERE = os.path.dirname(os.path.abspath(__file__))

# Bytes a graph holds, by construction of its storage: per site `dimension` float64 coordinates,
# an int32 type and one adjacency offset; per bond two ends, an int32 type and two adjacency items
# (neighbour, bond). Indices (ends, offsets, items) take 4 bytes while the graph has fewer than
# 2^32 sites and adjacency items, as every graph here does; the old layout held them in 8 bytes,
# and its byte count stays the baseline that shows the saving.
INDEX_BYTES = 4
OLD_INDEX_BYTES = 8


def site_bytes_beyond_coordinates(index):
    return 4 + index


def bond_bytes(index):
    return 2 * index + 4 + 2 * 2 * index


# --------------------------------------------------------------------------------------------
# Rows, registry, sizes


@dataclass
class Row:
    name: str
    ours: str
    baseline: str
    ratio: float | None = None   # ours / baseline for our own rows, peer / ours for peer rows
    target: str = ""
    ok: bool | None = None       # None: informational, not judged
    note: str = ""


@dataclass
class Sizes:
    quick: bool
    repeat: int            # timed repeats of the big constructions
    square_length: int     # Graph.simple(2, L)
    honeycomb_length: int  # L x L cells of two sites
    complete_sites: int    # Graph.fully_connected(n)
    export_length: int     # square lattice for the exports, loops and documents
    loop_calls: int        # iterations of the per-call loops
    scaling: tuple[int, ...]  # square lattice lengths of the scaling series
    cold_pairs: int        # fresh-process pairs of the cold row (median taken)
    large: bool = False    # the 10^8-site lattice too
    peer_square: int = 0   # square lattice length for igraph and rustworkx
    peer_honeycomb: int = 0  # honeycomb cells per direction for igraph and rustworkx
    networkx_square: int = 0
    networkx_honeycomb: int = 0
    import_runs: int = 0


FULL = Sizes(quick=False, repeat=5, square_length=3162, honeycomb_length=1000, complete_sites=4000,
             export_length=1000, loop_calls=1_000_000, scaling=(100, 316, 1000, 3162), cold_pairs=3, peer_square=1000, peer_honeycomb=1000,
             networkx_square=300, networkx_honeycomb=40, import_runs=9)
QUICK = Sizes(quick=True, repeat=2, square_length=300, honeycomb_length=100, complete_sites=300,
              export_length=100, loop_calls=50_000, scaling=(30, 100, 300), cold_pairs=1, peer_square=100, peer_honeycomb=50,
              networkx_square=30, networkx_honeycomb=6, import_runs=3)

BENCHMARKS: list[tuple[str, Callable[[Sizes], list[Row]]]] = []


def benchmark(name):
    """Registers a function taking Sizes and returning a list of Rows."""
    def register(fn):
        BENCHMARKS.append((name, fn))
        return fn
    return register


class Skip(Exception):
    """A benchmark that cannot run here (missing peer, unfinished function); the text says why."""


# --------------------------------------------------------------------------------------------
# Timing and formatting


def side_by_side(*fns, repeat):
    """Best time of each function, calling them in turn within every repeat so that all see the
    same machine state (other jobs, memory just released by the previous call); the order is
    rotated from one repeat to the next so that no function always goes first."""
    best = [math.inf] * len(fns)
    for r in range(repeat):
        for j in range(len(fns)):
            k = (j + r) % len(fns)
            best[k] = min(best[k], timed(fns[k]))
    return best


def loop_time(fn, repeat):
    """Best time of a call loop (the loop itself does the iterations)."""
    return side_by_side(fn, repeat=repeat)[0]


def fmt_time(seconds):
    if seconds >= 1:
        return f"{seconds:.2f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.1f} ms"
    if seconds >= 1e-6:
        return f"{seconds * 1e6:.1f} µs"
    return f"{seconds * 1e9:.1f} ns"


def fmt_count(n):
    # From 999.5 of a unit on, three digits round up to the next unit (999698 is 1M, not 1e+03k).
    for scale, suffix in ((10**6, "M"), (10**3, "k")):
        if n >= 0.9995 * scale:
            return f"{n / scale:.3g}{suffix}"
    return str(n)


def judged_ratio(name, ours, base, limit, ours_text=None, base_text=None):
    """A row whose target is ours / base <= limit (times)."""
    ratio = ours / base
    return Row(name, ours_text or fmt_time(ours), base_text or fmt_time(base), ratio, f"≤ {limit:g}×",
               ratio <= limit)


# --------------------------------------------------------------------------------------------
# Lattices and the NumPy baseline


def numpy_fill(sites, dimension, bonds, index=OLD_INDEX_BYTES):
    """Allocates and fills NumPy arrays of the bytes a graph of that size holds with indices of
    `index` bytes (the same arrays, so the same number of first touches and fills)."""
    itype = np.uint32 if index == 4 else np.uint64
    def run():
        coordinates = np.empty((sites, dimension), dtype=np.float64)
        coordinates.fill(0.5)
        site_types = np.empty(sites, dtype=np.int32)
        site_types.fill(0)
        offsets = np.empty(sites + 1, dtype=itype)
        offsets.fill(2)
        ends = np.empty((bonds, 2), dtype=itype)
        ends.fill(1)
        bond_types = np.empty(bonds, dtype=np.int32)
        bond_types.fill(0)
        adjacency = np.empty((2 * bonds, 2), dtype=itype)
        adjacency.fill(3)
        return coordinates, site_types, offsets, ends, bond_types, adjacency
    return run


def held_bytes(sites, dimension, bonds, index=INDEX_BYTES):
    return sites * (8 * dimension + site_bytes_beyond_coordinates(index)) + index + bonds * bond_bytes(index)


def construction_rows(name, build, sites, dimension, bonds, limit, sizes, now_limit=None):
    """Ours against NumPy filling the old 64-bit layout's bytes (judged by `limit`) and, when
    `now_limit` is given, against NumPy filling the bytes the graph now holds."""
    fills = [numpy_fill(sites, dimension, bonds, OLD_INDEX_BYTES)]
    if now_limit is not None:
        fills.append(numpy_fill(sites, dimension, bonds, INDEX_BYTES))
    ours, *bases = side_by_side(build, *fills, repeat=sizes.repeat)
    old_mb = held_bytes(sites, dimension, bonds, OLD_INDEX_BYTES) / 1e6
    rows = [judged_ratio(f"{name}, warm", ours, bases[0], limit,
                         base_text=f"{fmt_time(bases[0])} ({old_mb:.0f} MB filled: old 64-bit layout)")]
    if now_limit is not None:
        now_mb = held_bytes(sites, dimension, bonds, INDEX_BYTES) / 1e6
        rows.append(judged_ratio(f"{name}, warm, vs bytes held", ours, bases[1], now_limit,
                                 base_text=f"{fmt_time(bases[1])} ({now_mb:.0f} MB filled: bytes held now)"))
    return rows


# --------------------------------------------------------------------------------------------
# Subprocess measurements


def run_child(script, *args):
    """Runs benchmarks/`script` in a fresh interpreter with `args` and returns its stdout."""
    done = subprocess.run([sys.executable, os.path.join(HERE, script), *map(str, args)], capture_output=True,
                          text=True, env=dict(os.environ), timeout=600)
    if done.returncode != 0:
        raise RuntimeError(done.stderr.strip().splitlines()[-1] if done.stderr.strip() else "child failed")
    return done.stdout


# --------------------------------------------------------------------------------------------
# Construction


def cold_row(name, kind, length, sites, bonds, sizes):
    """Median ratio over alternated pairs of fresh processes, each pair after a process that used
    and fragmented twice the bytes in question."""
    old = held_bytes(sites, 2, bonds, OLD_INDEX_BYTES)
    ours: list[float] = []
    base: list[float] = []
    for k in range(sizes.cold_pairs):
        run_child("child_fragment_heap.py", 2 * old)
        for what in (("ours", "numpy") if k % 2 == 0 else ("numpy", "ours")):
            (ours if what == "ours" else base).append(float(run_child("child_build_cold.py", what, kind, length)))
    ratios = sorted(o / b for o, b in zip(ours, base))
    ratio = ratios[len(ratios) // 2]
    return Row(f"{name}, cold", " / ".join(fmt_time(t) for t in ours),
               " / ".join(fmt_time(t) for t in base) + f" ({old / 1e6:.0f} MB filled: old 64-bit layout)",
               ratio, "≤ 0.9×", ratio <= 0.9,
               f"first build in a fresh process after another used {2 * old / 1e6:.0f} MB; "
               f"median of {len(ratios)} alternated pairs")


@benchmark("construct-square")
def bench_square(sizes):
    L = sizes.square_length
    sites = L * L
    name = f"Graph.simple(2, {L}) ({fmt_count(sites)} sites)"
    return (construction_rows(name, lambda: Graph.simple(2, L), sites, 2, 2 * sites, 0.9, sizes, now_limit=1.3)
            + [cold_row(name, "square", L, sites, 2 * sites, sizes)])


@benchmark("construct-honeycomb")
def bench_honeycomb(sizes):
    L = sizes.honeycomb_length
    sites = 2 * L * L
    name = f"honeycomb {L}x{L} periodic ({fmt_count(sites)} sites)"
    return (construction_rows(name, honeycomb(L), sites, 2, 3 * L * L, 0.9, sizes, now_limit=1.3)
            + [cold_row(name, "honeycomb", L, sites, 3 * L * L, sizes)])


@benchmark("construct-complete")
def bench_complete(sizes):
    n = sizes.complete_sites
    return construction_rows(f"Graph.fully_connected({n})", lambda: Graph.fully_connected(n),
                             n, 0, n * (n - 1) // 2, 2.0, sizes)


@benchmark("memory")
def bench_memory(sizes):
    rows = []
    for kind, L, target in (("square", sizes.square_length, 85), ("honeycomb", sizes.honeycomb_length, 70)):
        grown, sites, bonds = map(int, run_child("child_build_memory.py", kind, L).split())
        per_site = grown / sites
        held = held_bytes(sites, 2, bonds) / sites
        old = held_bytes(sites, 2, bonds, OLD_INDEX_BYTES) / sites
        rows.append(Row(f"peak memory, {kind} ({fmt_count(sites)} sites)", f"{per_site:.1f} B/site",
                        f"{held:.1f} B/site held ({old:.1f} in the old 64-bit layout)", per_site / held,
                        f"≤ {target} B/site", per_site <= target,
                        "RSS growth in a fresh process / sites"))
    return rows


@benchmark("construct-scaling")
def bench_scaling(sizes):
    rows = []
    for L in sizes.scaling:
        sites = L * L
        repeat = max(3, min(50, 10**7 // sites))
        t = loop_time(lambda: Graph.simple(2, L), repeat=repeat)
        rows.append(Row(f"Graph.simple(2, {L}) ({fmt_count(sites)} sites), time per site", f"{t / sites * 1e9:.1f} ns",
                        fmt_time(t), None, "info (linear: flat ns/site)", None, f"best of {repeat}, warm"))
    return rows


@benchmark("construct-large")
def bench_large(sizes):
    if not sizes.large:
        raise Skip("only with --large (about 8 GB)")
    elapsed, grown, sites = map(float, run_child("child_build_large.py", 10000).split())
    return [Row(f"Graph.simple(2, 10000) ({fmt_count(int(sites))} sites), fresh process",
                f"{fmt_time(elapsed)}, peak {grown / 1e9:.2f} GB ({grown / sites:.1f} B/site)",
                f"{held_bytes(int(sites), 2, 2 * int(sites)) / 1e9:.2f} GB held "
                f"({held_bytes(int(sites), 2, 2 * int(sites), OLD_INDEX_BYTES) / 1e9:.2f} GB old layout)",
                grown / 8.5e9, "peak ≤ 8.5 GB", grown <= 8.5e9, f"{elapsed / sites * 1e9:.1f} ns/site")]


# --------------------------------------------------------------------------------------------
# Bulk exports


@benchmark("export-arrays")
def bench_export_arrays(sizes):
    g = Graph.simple(2, sizes.export_length)
    rows = []
    for method in ("coordinates", "edges", "site_types", "bond_types"):
        reference = getattr(g, method)()
        ours, base = side_by_side(getattr(g, method), reference.copy, repeat=25)
        rows.append(judged_ratio(f"{method}() ({fmt_count(g.num_sites)} sites)", ours, base, 1.3,
                                 base_text=f"{fmt_time(base)} .copy() {reference.dtype}{list(reference.shape)}"))
    return rows


@benchmark("export-lists")
def bench_export_lists(sizes):
    g = Graph.simple(2, sizes.export_length)
    rows = []
    for method, array in (("coordinates_list", g.coordinates()), ("edges_list", g.edges())):
        ours, base = side_by_side(getattr(g, method), array.tolist, repeat=5)
        rows.append(judged_ratio(f"{method}() ({fmt_count(g.num_sites)} sites)", ours, base, 1.2,
                                 base_text=f"{fmt_time(base)} .tolist() {array.dtype}{list(array.shape)}"))
    return rows


# --------------------------------------------------------------------------------------------
# Per-call cost


def make_loop(statement):
    """The same loop around different statements: `for i in r: <statement>` with o, k as locals."""
    namespace: dict[str, Any] = {}
    exec(f"def loop(r, o, k):\n    for i in r:\n        {statement}\n", namespace)
    return namespace["loop"]


@benchmark("per-call")
def bench_per_call(sizes):
    n = sizes.loop_calls
    length = max(2, math.isqrt(n))
    g = Graph.simple(2, length)
    r = range(min(n, g.num_sites))
    calls = len(r)
    d = {i: i for i in r}
    z = 1 + 2j
    empty = make_loop("pass")
    cases = [
        ("g.neighbor(i, k)", make_loop("o.neighbor(i, k)"), g, 1, "d.get(i, k)", make_loop("o.get(i, k)"), d, None),
        ("g.num_sites", make_loop("o.num_sites"), g, None, "(1+2j).real", make_loop("o.real"), z, None),
    ]
    rows = []
    for ours_text, ours_loop, o1, k1, base_text, base_loop, o2, k2 in cases:
        t_empty, t_ours, t_base = side_by_side(lambda: empty(r, None, None), lambda: ours_loop(r, o1, k1),
                                               lambda: base_loop(r, o2, k2), repeat=7)
        ours = (t_ours - t_empty) / calls
        base = (t_base - t_empty) / calls
        rows.append(judged_ratio(f"{ours_text} per call", ours, base, 1.5,
                                 base_text=f"{fmt_time(base)} {base_text}",
                                 ours_text=fmt_time(ours)))
        rows[-1].note = f"empty loop {fmt_time(t_empty / calls)}/iteration subtracted"
    return rows


# --------------------------------------------------------------------------------------------
# Import


@benchmark("import")
def bench_import(sizes):
    ours, base, numpy_loaded = math.inf, math.inf, False
    for _ in range(sizes.import_runs):
        t, loaded = run_child("child_import_time.py", "morvane").split()
        ours, numpy_loaded = min(ours, float(t)), numpy_loaded or loaded == "1"
        base = min(base, float(run_child("child_import_time.py", "array").split()[0]))
    # -X importtime for the record: the module's own microseconds.
    done = subprocess.run([sys.executable, "-X", "importtime", "-c", "import morvane"], capture_output=True,
                          text=True, env=dict(os.environ))
    self_us = next((line.split("|")[0].split(":")[1].strip() for line in done.stderr.splitlines()
                    if line.rstrip().endswith("| morvane")), "?")
    note = f"numpy {'LOADED' if numpy_loaded else 'not loaded'} by import; -X importtime self {self_us} µs"
    return [Row("import morvane (fresh process)", fmt_time(ours), f"{fmt_time(base)} import array",
                ours / base, "< 2 ms, no numpy", ours < 2e-3 and not numpy_loaded, note)]


# --------------------------------------------------------------------------------------------
# Peers


def peer_rows(label, peers, sites, sizes):
    """One row per installed peer: peer time / our time on the same lattice."""
    rows = []
    for peer_name, module, build, shape in peers:
        try:
            __import__(module)
        except ImportError:
            rows.append(Row(f"{peer_name}: {label}", "", "", None, "info", None,
                            f"skipped: {module} not installed (pip install '.[bench]')"))
            continue
        peer_sites, peer_build, ours_sized = build()
        ours, theirs = side_by_side(ours_sized, peer_build, repeat=2 if peer_sites < sites else sizes.repeat)
        rows.append(Row(f"{peer_name}: {label} ({fmt_count(peer_sites)} sites)", fmt_time(ours),
                        f"{fmt_time(theirs)} {shape}", theirs / ours, "info (peer ÷ ours)", None,
                        "peer stores positions too" if "with_positions" in shape else "peer stores no coordinates"))
    return rows


@benchmark("peers-square")
def bench_peers_square(sizes):
    L, Ln = sizes.peer_square, sizes.networkx_square

    def igraph_case():
        import igraph
        return L * L, lambda: igraph.Graph.Lattice([L, L], circular=True), lambda: Graph.simple(2, L)

    def rustworkx_case():
        import rustworkx
        return L * L, lambda: rustworkx.generators.grid_graph(L, L), lambda: Graph.simple(2, L)

    def networkx_case():
        import networkx
        return Ln * Ln, lambda: networkx.grid_2d_graph(Ln, Ln, periodic=True), lambda: Graph.simple(2, Ln)

    peers = [("igraph", "igraph", igraph_case, "Lattice circular=True (periodic)"),
             ("rustworkx", "rustworkx", rustworkx_case, "grid_graph (open)"),
             ("networkx", "networkx", networkx_case, "grid_2d_graph periodic=True")]
    return peer_rows("square lattice vs Graph.simple", peers, L * L, sizes)


@benchmark("peers-honeycomb")
def bench_peers_honeycomb(sizes):
    L, Ln = sizes.peer_honeycomb, sizes.networkx_honeycomb

    def igraph_case():
        import igraph
        g = igraph.Graph.Hexagonal_Lattice([L, L])
        return g.vcount(), lambda: igraph.Graph.Hexagonal_Lattice([L, L]), honeycomb(L, Boundary.Open)

    def rustworkx_case():
        import rustworkx
        return (2 * L * L, lambda: rustworkx.generators.hexagonal_lattice_graph(L, L, periodic=True),
                honeycomb(L))

    def rustworkx_positions_case():
        import rustworkx
        return (2 * L * L,
                lambda: rustworkx.generators.hexagonal_lattice_graph(L, L, periodic=True, with_positions=True),
                honeycomb(L))

    def networkx_case():
        import networkx
        # m x n hexagons, periodic: 2·m·n sites, like m x n cells of two sites.
        return (2 * Ln * Ln, lambda: networkx.hexagonal_lattice_graph(Ln, Ln, periodic=True), honeycomb(Ln))

    peers = [("igraph", "igraph", igraph_case, "Hexagonal_Lattice (open; ours open too)"),
             ("rustworkx", "rustworkx", rustworkx_case, "hexagonal_lattice_graph periodic=True"),
             ("rustworkx", "rustworkx", rustworkx_positions_case, "hexagonal_lattice_graph periodic, with_positions"),
             ("networkx", "networkx", networkx_case, "hexagonal_lattice_graph periodic=True")]
    return peer_rows("honeycomb", peers, 2 * L * L, sizes)


# --------------------------------------------------------------------------------------------
# Documents


def shortest_positional(x):
    """Shortest round-trip digits without exponent, the way the document writer lays out floats."""
    if x != x:
        return "NaN"
    if math.isinf(x):
        return "-inf" if x < 0 else "inf"
    text = repr(x)
    if "e" in text:
        text = format(Decimal(text), "f")
    if text.endswith(".0"):
        text = text[:-2]
    return text


def fstring_document(name, dimension, site_types, coordinates, bond_types, edges):
    """The graph document, written by a plain Python loop of f-strings (name needs no escaping)."""
    f = shortest_positional
    parts = [f'<LATTICES>\n  <GRAPH name="{name}" dimension="{dimension}" vertices="{len(site_types)}">\n']
    append = parts.append
    for t, xyz in zip(site_types, coordinates):
        append(f'    <VERTEX type="{t}"><COORDINATE>{" ".join(map(f, xyz))}</COORDINATE></VERTEX>\n')
    for t, (s, u) in zip(bond_types, edges):
        append(f'    <EDGE type="{t}" source="{s + 1}" target="{u + 1}"/>\n')
    append("  </GRAPH>\n</LATTICES>\n")
    return "".join(parts)


def repr_floats(coordinates):
    """Only the floats, formatted by repr and joined: CPython's shortest round-trip formatting."""
    return " ".join(map(repr, coordinates))


def writer_state():
    """None when the writer works, else why its rows are skipped."""
    g = Graph.simple(2, 2)
    try:
        text = morvane.write_graph_to_string("probe", g)
    except NotImplementedError as e:
        return f"write_graph_to_string not implemented yet ({e})"
    if text == "stub" or not text.startswith("<LATTICES>"):
        return f"write_graph_to_string gives stub output ({text[:20]!r})"
    return None


def reader_state(text, name, sites, bonds):
    try:
        g = morvane.read_graph_from_string(text, name)
    except NotImplementedError as e:
        return f"read_graph_from_string not implemented yet ({e})"
    except ValueError as e:
        return f"read_graph_from_string refuses a valid document, stub? ({e})"
    if (g.num_sites, g.num_bonds) != (sites, bonds):
        return f"read_graph_from_string gives stub output ({g!r})"
    return None


def document_inputs(sizes):
    g = Graph.simple(2, sizes.export_length)
    lists = (g.site_types_list(), g.coordinates_list(), g.bond_types_list(), g.edges_list())
    return g, lists


@benchmark("write")
def bench_write(sizes):
    g, (types, coords, btypes, ends) = document_inputs(sizes)
    name = "square"
    flat = [x for row in coords for x in row]
    baseline = lambda: fstring_document(name, 2, types, coords, btypes, ends)
    reference = baseline()
    mb = len(reference) / 1e6
    label = f"write_graph_to_string ({fmt_count(g.num_sites)} sites, {mb:.0f} MB)"
    why = writer_state()
    if why:
        t_base, t_repr = side_by_side(baseline, lambda: repr_floats(flat), repeat=2)
        return [Row(label, "skipped", f"f-string loop {mb / t_base:.0f} MB/s", None, "≥ 300 MB/s", None, why)]
    ours_fn = lambda: morvane.write_graph_to_string(name, g)
    same = ours_fn() == reference
    t_ours, t_base, t_repr = side_by_side(ours_fn, baseline, lambda: repr_floats(flat), repeat=3)
    repr_mb = len(repr_floats(flat)) / 1e6
    note = "" if same else "TEXT DIFFERS from the f-string reference"
    return [
        Row(label, f"{mb / t_ours:.0f} MB/s ({fmt_time(t_ours)})", f"{mb / t_base:.0f} MB/s f-string loop",
            t_ours / t_base, "≥ 300 MB/s", mb / t_ours >= 300 and same, note),
        Row("write_graph_to_string vs repr floats", f"{mb / t_ours:.0f} MB/s",
            f"{repr_mb / t_repr:.0f} MB/s ' '.join(map(repr, floats))", (t_ours / mb) / (t_repr / repr_mb),
            "info (time per MB)", None, "baseline formats only the coordinates"),
    ]


@benchmark("read")
def bench_read(sizes):
    g, (types, coords, btypes, ends) = document_inputs(sizes)
    text = fstring_document("square", 2, types, coords, btypes, ends)
    mb = len(text) / 1e6
    label = f"read_graph_from_string ({fmt_count(g.num_sites)} sites, {mb:.0f} MB)"
    try:
        from lxml import etree
    except ImportError:
        etree = None
    why = reader_state(fstring_document("square", 2, [0] * 4, [[0.0, 0.0], [1.0, 0.0], [0.0, 1.0], [1.0, 1.0]],
                                        [0] * 4, [[0, 1], [0, 2], [1, 3], [2, 3]]), "square", 4, 4)
    if why:
        base_text = "lxml not installed"
        if etree is not None:
            t_base = loop_time(lambda: etree.fromstring(text), repeat=2)
            base_text = f"{fmt_time(t_base)} lxml.etree.fromstring ({mb / t_base:.0f} MB/s)"
        return [Row(label, "skipped", base_text, None, "≤ 0.5× lxml", None, why),
                Row("read_graph_from_string peak memory", "skipped", "", None, "≤ 3× text", None, why)]
    rows = []
    ours_fn = lambda: morvane.read_graph_from_string(text, "square")
    if etree is None:
        t_ours = loop_time(ours_fn, repeat=3)
        rows.append(Row(label, f"{fmt_time(t_ours)} ({mb / t_ours:.0f} MB/s)", "lxml not installed", None,
                        "≤ 0.5× lxml", None, "pip install lxml for the baseline"))
    else:
        t_ours, t_base = side_by_side(ours_fn, lambda: etree.fromstring(text), repeat=3)
        rows.append(judged_ratio(label, t_ours, t_base, 0.5, ours_text=f"{fmt_time(t_ours)} ({mb / t_ours:.0f} MB/s)",
                                 base_text=f"{fmt_time(t_base)} lxml.etree.fromstring, parse only"))
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "square.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        grown, text_bytes, _ = map(int, run_child("child_read_memory.py", path, "square").split())
    times = grown / text_bytes
    rows.append(Row("read_graph_from_string peak memory", f"{times:.2f}× text",
                    f"{text_bytes / 1e6:.0f} MB text", None, "≤ 0.6× text", times <= 0.6,
                    "RSS growth during the read (result graph included) / text bytes"))
    return rows


# --------------------------------------------------------------------------------------------
# Documents beside C++: pugixml reading, std::to_chars writing (benchmarks/document_peers.py)


def spread(values):
    return f"{min(values):.2f}–{max(values):.2f}" if len(values) > 1 else f"{values[0]:.2f}"


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def peer_ratio_row(label, times, ours, base, limit, base_text, aim, ok=True, note=""):
    """Best of the rounds, ours ÷ baseline, with the spread of the ratios round by round."""
    t_ours, t_base = min(times[ours]), min(times[base])
    row = judged_ratio(label, t_ours, t_base, limit, base_text=f"{fmt_time(t_base)} {base_text}")
    row.ok = row.ok and ok
    per_round = [o / b for o, b in zip(times[ours], times[base])]
    row.note = (f"aim ≤ {aim:g}×; round by round {spread(per_round)} ({len(per_round)} shuffled rounds)"
                + (f"; {note}" if note else ""))
    return row


@benchmark("documents-peers")
def bench_documents_peers(sizes):
    L = sizes.export_length
    count = 3 if sizes.quick else 7
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        run_child("document_peers.py", "make", tmp, L)
        measured = json.loads(run_child("document_peers.py", "measure", tmp, count))
        times, checks, skips = measured["times"], measured["checks"], measured["skips"]
        memory = ("glibc kept freed memory (no mmap, no trim), one untimed round first"
                  if measured["kept_freed_memory"] else "one untimed round first (glibc's mallopt unavailable)")
        for name in ("square", "honeycomb"):
            c = checks[name]
            mb = c["bytes"] / 1e6
            what = f"{name} GRAPH, {fmt_count(c['sites'])} sites, {mb:.0f} MB"
            if skips["pugixml"]:
                rows.append(Row(f"read_graph_from_string ÷ pugixml ({what})", "skipped", "", None, "≤ 1.3×", None,
                                skips["pugixml"]))
            else:
                same = c["pugixml_same"]
                differs = "" if same else "PUGIXML BASELINE READ ANOTHER GRAPH"
                rows.append(peer_ratio_row(f"read_graph_from_string ÷ pugixml DOM ({what})", times,
                                           f"{name}/read_string", f"{name}/pugixml_dom", 1.3,
                                           "pugixml load_buffer, parse_default (DOM only)", 1.0))
                rows.append(peer_ratio_row(f"read_graph_from_string ÷ pugixml + numbers + CSR ({what})", times,
                                           f"{name}/read_string", f"{name}/pugixml_numbers", 0.6,
                                           "pugixml DOM, fast_float, from_chars, CSR adjacency", 0.45, same,
                                           differs))
            rows.append(peer_ratio_row(f"read_graph_from_file ÷ read_graph_from_string ({what})", times,
                                       f"{name}/read_file", f"{name}/read_string", 1.05,
                                       "read_graph_from_string", 1.0, note="file in the page cache"))
        # Reader speeds per byte: the unit cell's against the square graph's, round by round.
        cell, square = checks["unitcell"], checks["square"]
        cell_rate = [cell["bytes"] / t for t in times["unitcell/read_string"]]
        graph_rate = [square["bytes"] / t for t in times["square/read_string"]]
        ratio = max(cell_rate) / max(graph_rate)
        rows.append(Row(f"read_unitcell_from_string MB/s ÷ read_graph_from_string MB/s "
                        f"(UNITCELL {fmt_count(cell['sites'])} sites, {cell['bytes'] / 1e6:.0f} MB)",
                        f"{max(cell_rate) / 1e6:.0f} MB/s", f"{max(graph_rate) / 1e6:.0f} MB/s square GRAPH",
                        ratio, "≥ 0.9×", ratio >= 0.9,
                        f"aim ≥ 1×; round by round {spread([c / g for c, g in zip(cell_rate, graph_rate)])} "
                        f"({len(cell_rate)} shuffled rounds)"))
        for name in ("square", "honeycomb"):
            c = checks[f"{name}/write"]
            label = f"write_graph_to_string ÷ std::to_chars ({name}, {c['bytes'] / 1e6:.0f} MB)"
            if skips["to_chars"]:
                rows.append(Row(label, "skipped", "", None, "≤ 1.1×", None, skips["to_chars"]))
                continue
            same = c["to_chars_same"]
            rows.append(peer_ratio_row(label, times, f"{name}/write", f"{name}/to_chars", 1.1,
                                       "std::to_chars, same bytes into one malloc'd buffer", 1.0, same,
                                       "same bytes (length, SHA-256)" if same else "BYTES DIFFER"))
        rows.append(Row("  memory during the rounds above", "", "", None, "info", None, memory))
        rows.extend(document_cold_rows(tmp, sizes, skips))
        for name, kind in (("square", "graph"), ("honeycomb", "graph"), ("unitcell", "unitcell")):
            grown, text_bytes, sites = map(int, run_child("child_read_memory.py", os.path.join(tmp, f"{name}.xml"),
                                                          name, kind).split())
            times_text = grown / text_bytes
            reader = "read_unitcell_from_string" if kind == "unitcell" else "read_graph_from_string"
            rows.append(Row(f"{reader} peak ÷ text ({name} {kind.upper()}, {fmt_count(sites)} sites)",
                            f"{times_text:.2f}× text", f"{text_bytes / 1e6:.0f} MB text", times_text, "≤ 0.6×",
                            times_text <= 0.6, "aim ≤ 0.5×; RSS growth during the read (result included) / text "
                            "bytes, fresh process"))
    return rows


def document_cold_rows(directory, sizes, skips):
    """First reads and writes in fresh processes: the square GRAPH read by ours from the string
    and from the file and by the pugixml baselines, the UNITCELL read, the square GRAPH written by
    ours and by std::to_chars; all of them once a round, in shuffled order; medians of the
    per-round ratios."""
    square, cell = os.path.join(directory, "square.xml"), os.path.join(directory, "unitcell.xml")
    runs = {"read_string": ("child_document_read_cold.py", square, "square"),
            "read_file": ("child_document_read_cold.py", square, "square"),
            "read_unitcell": ("child_document_read_cold.py", cell, "unitcell"),
            "write": ("child_document_write_cold.py", square, "square")}
    if not skips["pugixml"]:
        runs["pugixml_dom"] = ("child_document_read_cold.py", square, "square")
        runs["pugixml_numbers"] = ("child_document_read_cold.py", square, "square")
    if not skips["to_chars"]:
        runs["to_chars"] = ("child_document_write_cold.py", square, "square")
    times: dict[str, list[float]] = {w: [] for w in runs}
    rng = random.Random(5)
    order = list(runs)
    for _ in range(1 if sizes.quick else 5):
        rng.shuffle(order)
        for w in order:
            script, path, name = runs[w]
            times[w].append(float(run_child(script, w, path, name)))
    mb, cell_mb = os.path.getsize(square) / 1e6, os.path.getsize(cell) / 1e6
    note = f"first call in a fresh process; median of {len(times['write'])} rounds of {len(runs)} processes, shuffled"
    cases = [("read_graph_from_string ÷ pugixml DOM", "read_string", "pugixml_dom", 1.3, "pugixml DOM"),
             ("read_graph_from_string ÷ pugixml + numbers + CSR", "read_string", "pugixml_numbers", 0.6,
              "pugixml + numbers + CSR"),
             ("read_graph_from_file ÷ read_graph_from_string", "read_file", "read_string", 1.05,
              "read_graph_from_string"),
             ("write_graph_to_string ÷ std::to_chars", "write", "to_chars", 1.1, "std::to_chars")]
    rows = []
    for label, ours, base, limit, base_text in cases:
        if ours not in times or base not in times:
            why = skips["to_chars" if base == "to_chars" else "pugixml"]
            rows.append(Row(f"{label} (square GRAPH), cold", "skipped", "", None, f"≤ {limit:g}×", None, why))
            continue
        ratio = median([o / b for o, b in zip(times[ours], times[base])])
        rows.append(Row(f"{label} (square GRAPH, {mb:.0f} MB), cold", " / ".join(fmt_time(t) for t in times[ours]),
                        " / ".join(fmt_time(t) for t in times[base]) + f" {base_text}", ratio, f"≤ {limit:g}×",
                        ratio <= limit, note))
    # Reader speeds per byte, as the ratio of rates: (cell bytes / cell time) / (graph bytes / graph time).
    ratio = median([(cell_mb / c) / (mb / g) for c, g in zip(times["read_unitcell"], times["read_string"])])
    rows.append(Row(f"read_unitcell_from_string MB/s ÷ read_graph_from_string MB/s ({cell_mb:.0f} MB UNITCELL), "
                    "cold", " / ".join(f"{cell_mb / t:.0f} MB/s" for t in times["read_unitcell"]),
                    " / ".join(f"{mb / t:.0f} MB/s" for t in times["read_string"]) + " square GRAPH", ratio,
                    "≥ 0.9×", ratio >= 0.9, note))
    return rows


# --------------------------------------------------------------------------------------------
# Lattice layer: lattice values, neighbour shells, bonds by vector, lookups, building

# A 4-sublattice 3-D cell of no symmetry at all (every shell found by the search, none shared)
# beside the pyrochlore cell (large, degenerate shells).
TRICLINIC_ROWS = [[1.0, 0.31, 0.17], [0.0, 0.93, 0.23], [0.0, 0.0, 0.87]]
TRICLINIC_SITES = [[0.0, 0.0, 0.0], [0.41, 0.13, 0.07], [0.12, 0.57, 0.29], [0.33, 0.21, 0.61]]

@benchmark("lattice-shells")
def bench_lattice_shells(sizes):
    try:
        import morvane_lattices as ml
        from morvane_lattices import _shells
    except ImportError as e:
        raise Skip(f"morvane_lattices not importable ({e})")
    rows = []
    cells = {"pyrochlore": (ml.Lattice.standard("pyrochlore").rows, ml.Lattice.standard("pyrochlore").positions),
             "triclinic": (TRICLINIC_ROWS, TRICLINIC_SITES)}
    for label, (basis_rows, sites) in cells.items():
        lattice = ml.Lattice(basis_rows, sites)
        bonds = len(lattice.cell_bonds(3))

        def searched(lattice=lattice):
            _shells._shell_search.cache_clear()   # the search itself, not the memo
            return lattice.unitcell(max_order=3)

        t_search, t_memo = side_by_side(searched, lambda: lattice.unitcell(max_order=3), repeat=5 * sizes.repeat)
        rows.append(Row(f"unitcell(max_order=3), 4-sublattice 3-D ({label}, {bonds} bonds), searched",
                        fmt_time(t_search), "target 50 ms", t_search / 0.05, "≤ 50 ms", t_search <= 0.05,
                        f"memo hit (same lattice again): {fmt_time(t_memo)}"))
        colds = [float(run_child("child_shells_cold.py", repr([list(r) for r in basis_rows]),
                                 repr([list(p) for p in sites]))) for _ in range(max(1, sizes.cold_pairs))]
        cold = sorted(colds)[len(colds) // 2]
        rows.append(Row(f"unitcell(max_order=3), 4-sublattice 3-D ({label}), cold", fmt_time(cold),
                        "target 50 ms", cold / 0.05, "≤ 50 ms", cold <= 0.05,
                        f"first call in a fresh process; median of {len(colds)}"))
    return rows


@benchmark("lattice-lookups")
def bench_lattice_lookups(sizes):
    try:
        import morvane_lattices as ml
    except ImportError as e:
        raise Skip(f"morvane_lattices not importable ({e})")
    rows = []
    calls = max(10_000, sizes.loop_calls // 5)
    for name, extent in (("kagome", (100, 100)), ("pyrochlore", (20, 20, 20))):
        b = ml.Lattice.standard(name).build(extent)
        d, n, e0 = len(extent), b.lattice.num_sublattices, extent[0]
        rng = np.random.default_rng(1)
        sites = rng.integers(0, b.num_sites, size=calls).tolist()
        pairs = [b.cell_of(i) for i in sites]
        xy = b.graph.coordinates()
        points = [tuple(xy[i].tolist()) for i in sites]
        inverse = [tuple(r) for r in np.linalg.inv(b.lattice.matrix()).tolist()]
        plain_cell: Callable[[], list[tuple[int, ...]]]
        if d == 2:
            e1 = extent[1]
            plain_index = lambda: [(c[0] + e0 * c[1]) * n + s for c, s in pairs]
            plain_cell = lambda: [((i // n) % e0, (i // n) // e0) for i in sites]
            plain_frac = lambda: [(round(inverse[0][0] * p[0] + inverse[0][1] * p[1]),
                                   round(inverse[1][0] * p[0] + inverse[1][1] * p[1])) for p in points]
        else:
            e1 = extent[1]
            plain_index = lambda: [(c[0] + e0 * (c[1] + e1 * c[2])) * n + s for c, s in pairs]
            plain_cell = lambda: [((i // n) % e0, (i // n) // e0 % e1, (i // n) // (e0 * e1)) for i in sites]
            plain_frac = lambda: [tuple(round(r[0] * p[0] + r[1] * p[1] + r[2] * p[2]) for r in inverse)
                                  for p in points]
        ours_index = lambda: [b.site_index(c, s) for c, s in pairs]
        ours_cell = lambda: [b.cell_of(i) for i in sites]
        ours_at = lambda: [b.site_at(p) for p in points]
        assert ours_index() == sites and ours_at() == sites and ours_cell() == pairs
        t = side_by_side(ours_index, plain_index, ours_cell, plain_cell, ours_at, plain_frac, repeat=sizes.repeat + 1)
        for label, ours, base, limit, what in (("site_index", t[0], t[1], 1e-6, "(x0 + L0·x1…)·n + s"),
                                               ("cell_of", t[2], t[3], 1e-6, "divmod arithmetic"),
                                               ("site_at", t[4], t[5], 3e-6, "round(M⁻¹·p), d² products")):
            per, per_base = ours / calls, base / calls
            rows.append(Row(f"{label} scalar ({name}, {n} sublattices, {d}-D)", fmt_time(per),
                            f"{fmt_time(per_base)} plain Python {what}", per / per_base,
                            f"≤ {fmt_time(limit)}", per <= limit, "per call, list-comprehension loop; ratio: info"))
        # Arrays: one call over `count` sites against NumPy's own arithmetic on the same arrays.
        count = 10 ** 5 if sizes.quick else 10 ** 6
        idx = rng.integers(0, b.num_sites, size=count)
        cells, subs = b.cell_of(idx)
        strides = np.cumprod((1,) + extent[:-1]).astype(np.int64)
        where = xy[idx]
        inv = np.linalg.inv(b.lattice.matrix())

        def numpy_index():
            return (cells @ strides) * n + subs

        def numpy_cell():
            c, s = np.divmod(idx, n)
            out = np.empty((count, d), dtype=np.int64)
            for i, e in enumerate(extent[:-1]):
                c, out[:, i] = np.divmod(c, e)
            out[:, -1] = c
            return out, s

        def numpy_at():
            return np.rint(where @ inv.T)

        t = side_by_side(lambda: b.site_index(cells, subs), numpy_index, lambda: b.cell_of(idx), numpy_cell,
                         lambda: b.site_at(where), numpy_at, repeat=sizes.repeat + 2)
        assert np.array_equal(b.site_index(cells, subs), idx) and np.array_equal(b.site_at(where), idx)
        array_cases: list[tuple[str, float, float, float | None, str]] = [
            ("site_index", t[0], t[1], 2, "(cells @ strides)·n + s"),
            ("cell_of", t[2], t[3], 2, "np.divmod per direction"),
            ("site_at", t[4], t[5], None, "np.rint(p @ M⁻ᵀ)")]
        for label, ours, base, array_limit, what in array_cases:
            text = f"{fmt_time(base)} NumPy {what}"
            label = f"{label} array of {fmt_count(count)} ({name})"
            if array_limit is None:
                rows.append(Row(label, fmt_time(ours), text, ours / base, "info", None,
                                f"ours also tries every sublattice ({n}) and checks the distance"))
            else:
                rows.append(judged_ratio(label, ours, base, array_limit, base_text=text))
    return rows


@benchmark("lattice-build")
def bench_lattice_build(sizes):
    try:
        import morvane_lattices as ml
    except ImportError as e:
        raise Skip(f"morvane_lattices not importable ({e})")
    length = sizes.honeycomb_length
    lattice = ml.Lattice.standard("kagome")
    basis, cell = ml.basis("kagome"), ml.unitcell("kagome")
    P = Boundary.Periodic
    direct = lambda: Graph.from_basis_unitcell_extent(basis, cell, [length, length], [P, P])
    value = lambda: lattice.build((length, length))
    t_value, t_direct = side_by_side(value, direct, repeat=sizes.repeat + 2)
    sites = 3 * length * length
    rows = [judged_ratio(f"Lattice.build kagome {length}² ({fmt_count(sites)} sites), warm", t_value, t_direct, 1.05,
                         base_text=f"{fmt_time(t_direct)} Graph.from_basis_unitcell_extent")]
    # What the value adds, whatever the size: the same two calls on one cell.
    one = [1, 1]
    small_value, small_direct = side_by_side(lambda: [lattice.build(one) for _ in range(200)],
                                             lambda: [Graph.from_basis_unitcell_extent(basis, cell, one, [P, P])
                                                      for _ in range(200)], repeat=5)
    added = (small_value - small_direct) / 200
    rows.append(Row("Lattice.build, added per build (1 cell)", fmt_time(added),
                    f"{fmt_time(small_direct / 200)} Graph.from_basis_unitcell_extent, 1 cell", added / t_direct,
                    "info", None, f"ratio: the added time over the {length}² build; no step grows with the box"))
    ours: list[float] = []
    bases: list[float] = []
    for k in range(max(1 if sizes.quick else 5, sizes.cold_pairs)):   # other jobs make single runs noisy
        for what in (("value", "direct") if k % 2 == 0 else ("direct", "value")):
            (ours if what == "value" else bases).append(float(run_child("child_lattice_build_cold.py", what, length)))
    ratios = sorted(o / p for o, p in zip(ours, bases))
    ratio = ratios[len(ratios) // 2]
    rows.append(Row(f"Lattice.build kagome {length}², cold", " / ".join(fmt_time(t) for t in ours),
                    " / ".join(fmt_time(t) for t in bases) + " Graph.from_basis_unitcell_extent", ratio, "≤ 1.05×",
                    ratio <= 1.05, f"first build in a fresh process, shell search included; median of {len(ratios)} "
                    "alternated pairs"))
    return rows


# --------------------------------------------------------------------------------------------
# Lattice layer: translations, momenta, point and space groups

@benchmark("lattice-translations")
def bench_lattice_translations(sizes):
    try:
        import morvane_lattices as ml
    except ImportError as e:
        raise Skip(f"morvane_lattices not importable ({e})")
    target = 10**5 if sizes.quick else 10**7
    rows = []
    for name, n, d in (("honeycomb", 2, 2), ("pyrochlore", 4, 3)):
        length = round((target / n) ** (1 / d))
        extent = [length] * d
        b = ml.Lattice.standard(name).build(extent)
        sites = b.num_sites
        shift = [3] + [5] * (d - 1)
        ours = lambda: b.translation(shift)
        baseline = lambda: (np.arange(sites) + 7) % sites
        t_ours, t_base = side_by_side(ours, baseline, repeat=2 * sizes.repeat + 1)
        label = f"translation(shift), {name} {'×'.join(map(str, extent))} ({fmt_count(sites)} sites)"
        rows.append(judged_ratio(f"{label}, warm", t_ours, t_base, 2,
                                 base_text=f"{fmt_time(t_base)} (np.arange(N) + k) % N, same N"))
        del b
        ours_cold: list[float] = []
        base_cold: list[float] = []
        for k in range(sizes.cold_pairs):
            for what in (("ours", "numpy") if k % 2 == 0 else ("numpy", "ours")):
                t = float(run_child("child_translation_cold.py", what, name, ",".join(map(str, extent))))
                (ours_cold if what == "ours" else base_cold).append(t)
        ratios = sorted(o / q for o, q in zip(ours_cold, base_cold))
        ratio = ratios[len(ratios) // 2]
        rows.append(Row(f"{label}, cold", " / ".join(fmt_time(t) for t in ours_cold),
                        " / ".join(fmt_time(t) for t in base_cold) + " NumPy baseline", ratio, "≤ 2×", ratio <= 2,
                        f"first call in a fresh process (lattice built untimed); median of {len(ratios)} "
                        "alternated pairs"))
    # The whole translation group as a table, beside filling a NumPy array of its size.
    b = ml.Lattice.standard("kagome").build([30, 30] if not sizes.quick else [10, 10])
    count = len(b.translation_shifts())
    t_ours, t_base = side_by_side(b.translations, lambda: np.arange(count * b.num_sites).reshape(count, -1) % 7,
                                  repeat=sizes.repeat + 1)
    rows.append(Row(f"translations(), kagome {'×'.join(map(str, b.extent))} ({count} × {b.num_sites})",
                    fmt_time(t_ours), f"{fmt_time(t_base)} np.arange(T·N) % 7, same size", t_ours / t_base, "", None,
                    "informational: d + 1 broadcast passes over the table"))
    return rows


@benchmark("lattice-space-group")
def bench_lattice_space_group(sizes):
    try:
        import morvane_lattices as ml
    except ImportError as e:
        raise Skip(f"morvane_lattices not importable ({e})")
    rows = []
    cases = [("kagome", [6, 6], False, 0.5), ("kagome", [6, 6], True, 0.5),
             ("pyrochlore", [4, 4, 4], False, None)]
    for name, extent, keep, limit in cases:
        b = ml.Lattice.standard(name).build(extent)
        group = b.space_group(keep_site_types=keep)
        t = loop_time(lambda: b.space_group(keep_site_types=keep), repeat=3 * sizes.repeat)
        label = (f"space_group({'' if keep else 'keep_site_types=False'}), {name} {'×'.join(map(str, extent))} "
                 f"({group.shape[0]} × {group.shape[1]})")
        colds = [float(run_child("child_space_group_cold.py", name, ",".join(map(str, extent)), keep))
                 for _ in range(max(1, sizes.cold_pairs))]
        cold = sorted(colds)[len(colds) // 2]
        if limit is None:
            rows.append(Row(label, fmt_time(t), "", None, "", None,
                            f"informational; cold (first call in a fresh process): {fmt_time(cold)}"))
            continue
        rows.append(Row(f"{label}, warm", fmt_time(t), f"target {fmt_time(limit)}", t / limit, f"≤ {fmt_time(limit)}",
                        t <= limit))
        rows.append(Row(f"{label}, cold", fmt_time(cold), f"target {fmt_time(limit)}", cold / limit,
                        f"≤ {fmt_time(limit)}", cold <= limit,
                        f"first call in a fresh process (import and build untimed); median of {len(colds)}"))
    return rows


# --------------------------------------------------------------------------------------------
# Lattice layer: bond displacements, windings, Peierls phases


@benchmark("bond-geometry")
def bench_bond_geometry(sizes):
    try:
        import morvane_lattices as ml
        from morvane_lattices import _bond_geometry
    except ImportError as e:
        raise Skip(f"morvane_lattices with bond geometry not importable ({e})")
    length = 300 if sizes.quick else 2236          # 2 L^2 bonds: 10^7 in the full run
    rows = []
    for boundary in ("periodic", "open"):
        b = ml.Lattice.standard("square").build((length, length), boundary)
        nb = b.graph.num_bonds
        ends = b.graph.edges()
        xy = b.graph.coordinates()
        ends_i = ends.astype(np.intp)
        field = 2 * math.pi * 5 / (length * length)
        one_pass = lambda: ends + 1
        gather = lambda: xy[ends_i[:, 1]] - xy[ends_i[:, 0]]
        t_d, t_w, t_p, t_pass, t_gather = side_by_side(b.displacements, b.windings, lambda: b.peierls_phases(field),
                                                       one_pass, gather, repeat=max(3, sizes.repeat))
        base = f"{fmt_time(t_pass)} edges + 1 ({nb * 16 / 1e6:.0f} MB out)"
        what = f"{fmt_count(nb)} bonds, {boundary}"
        rows.append(judged_ratio(f"displacements ({what}), warm", t_d, t_pass, 2, base_text=base))
        rows.append(judged_ratio(f"windings ({what}), warm", t_w, t_pass, 2, base_text=base))
        rows.append(Row(f"displacements ({what}) vs coordinate gather", fmt_time(t_d),
                        f"{fmt_time(t_gather)} xy[ends[:, 1]] - xy[ends[:, 0]]", t_d / t_gather, "info", None,
                        "the gather gives wrapped vectors; ours are exact across the boundary"))
        rows.append(Row(f"peierls_phases ({what}), warm", fmt_time(t_p), base, t_p / t_pass, "info", None,
                        "one float64 per bond"))
        if boundary == "periodic":
            t_origin = loop_time(lambda: _bond_geometry.bond_origin(b), repeat=2)
            rows.append(Row(f"bond_origin ({what})", fmt_time(t_origin), base, t_origin / t_pass, "info", None,
                            "two int64 arrays (cell, unit-cell bond)"))
        del b, ends, xy, ends_i
        gc.collect()
        if sizes.quick:
            continue
        for name in ("displacements", "windings", "peierls_phases"):
            grown, result_bytes = map(int, run_child("child_bond_geometry_memory.py", name, length, boundary).split())
            rows.append(Row(f"{name} ({what}), peak memory", f"{grown / 1e6:.0f} MB",
                            f"{result_bytes / 1e6:.0f} MB result", grown / result_bytes, "≤ 1.5× result",
                            grown <= 1.5 * result_bytes, "RSS growth during the call, result included"))
        for name in ("displacements", "windings"):
            ours: list[float] = []
            bases: list[float] = []
            # The first 160 MB a process touches cost 0.4-0.8 s now and then, on either side (the
            # kernel making room), so compare the medians of several alternated runs.
            for k in range(max(7, sizes.cold_pairs)):
                for what_run in ((name, "numpy") if k % 2 == 0 else ("numpy", name)):
                    t = float(run_child("child_bond_geometry_cold.py", what_run, length, boundary))
                    (ours if what_run == name else bases).append(t)
            t_ours, t_base = sorted(ours)[len(ours) // 2], sorted(bases)[len(bases) // 2]
            rows.append(Row(f"{name} ({what}), cold", f"{fmt_time(t_ours)} (of {', '.join(fmt_time(t) for t in ours)})",
                            f"{fmt_time(t_base)} edges + 1 (of {', '.join(fmt_time(t) for t in bases)})",
                            t_ours / t_base, "≤ 2×", t_ours <= 2 * t_base,
                            f"first call in a fresh process; medians of {len(ours)} alternated runs each"))
    return rows


# --------------------------------------------------------------------------------------------
# Pickling


def pickle_cases(sizes):
    """(label, builder) of lattices of about 10^6 sites each (fewer with --quick): the square and
    the honeycomb lattice, whose site and bond types differ."""
    L = sizes.export_length
    H = max(2, round(L / math.sqrt(2)))
    return [(f"square ({fmt_count(L * L)} sites)", lambda: Graph.simple(2, L)),
            (f"honeycomb ({fmt_count(2 * H * H)} sites)", honeycomb(H))]


def graph_arrays(g):
    """The same data as NumPy arrays, as the graph exports them."""
    return g.coordinates(), g.site_types(), g.edges(), g.bond_types()


def shuffled_side_by_side(*fns, repeat, seed=1):
    """Best time of each function; every repeat calls all of them once, in a new random order."""
    rng = random.Random(seed)
    best = [math.inf] * len(fns)
    order = list(range(len(fns)))
    for _ in range(repeat):
        rng.shuffle(order)
        for k in order:
            best[k] = min(best[k], timed(fns[k]))
    return best


@benchmark("pickle")
def bench_pickle(sizes):
    protocol = 5
    rows = []
    for label, build in pickle_cases(sizes):
        g = build()
        arrays = graph_arrays(g)
        ours_data = pickle.dumps(g, protocol=protocol)
        base_data = pickle.dumps(arrays, protocol=protocol)
        again = pickle.loads(ours_data)
        exact = (pickle.dumps(again, protocol=protocol) == ours_data
                 and all(np.array_equal(a, b) for a, b in zip(graph_arrays(again), arrays)))
        del again
        base_text = (f"{len(base_data) / 1e6:.0f} MB: float64, int32, uint64 (edges), int32 arrays; "
                     f"ours {len(ours_data) / 1e6:.0f} MB")
        note = "protocol 5, best of shuffled rounds" + ("" if exact else "; ROUND TRIP DIFFERS")
        for step, ours_fn, base_fn in (
                ("dumps", lambda: pickle.dumps(g, protocol=protocol), lambda: pickle.dumps(arrays, protocol=protocol)),
                ("loads", lambda: pickle.loads(ours_data), lambda: pickle.loads(base_data))):
            ours, base = shuffled_side_by_side(ours_fn, base_fn, repeat=sizes.repeat + 4)
            row = judged_ratio(f"pickle.{step} {label}, warm", ours, base, 1.5,
                               base_text=f"{fmt_time(base)} NumPy arrays ({base_text})")
            row.ok = row.ok and exact
            row.note = note
            rows.append(row)
            if step == "loads":
                # Loading builds the graph, so building the same lattice from scratch, its
                # fastest way, is the floor of what loading it can cost.
                floor = loop_time(build, repeat=sizes.repeat + 4)
                rows.append(Row(f"  floor: building the same {label.split(' (')[0]} lattice, warm", fmt_time(floor),
                                f"{fmt_time(base)} NumPy arrays, pickle.loads", floor / base, "info", None,
                                f"loading ÷ building {ours / floor:.2f}"))
        with tempfile.TemporaryDirectory() as tmp:
            paths = {"ours": os.path.join(tmp, "graph.pickle"), "numpy": os.path.join(tmp, "arrays.pickle")}
            for who, data in (("ours", ours_data), ("numpy", base_data)):
                with open(paths[who], "wb") as f:
                    f.write(data)
            for step in ("dumps", "loads"):
                times: dict[str, list[float]] = {"ours": [], "numpy": []}
                rng = random.Random(7)
                for _ in range(sizes.cold_pairs + 2):
                    pair = ["ours", "numpy"]
                    rng.shuffle(pair)
                    for who in pair:
                        times[who].append(float(run_child("child_pickle_cold.py", paths[who], step)))
                ratios = sorted(o / b for o, b in zip(times["ours"], times["numpy"]))
                ratio = ratios[len(ratios) // 2]
                rows.append(Row(f"pickle.{step} {label}, cold", " / ".join(fmt_time(t) for t in times["ours"]),
                                " / ".join(fmt_time(t) for t in times["numpy"]) + " NumPy arrays", ratio,
                                "≤ 1.5×", ratio <= 1.5 and exact,
                                f"first {step} in a fresh process; median of {len(ratios)} pairs in shuffled order"))
        del ours_data, base_data, arrays, g
    return rows


# --------------------------------------------------------------------------------------------
# Report


def machine():
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {
        "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "cpu": cpu,
        "cores": os.cpu_count(),
        "python": platform.python_version(),
        "numpy": np.__version__,
        "morvane": morvane.__version__,
    }


def verdict(row, quick):
    if quick or row.ok is None:
        return "" if row.ours != "skipped" else "skipped"
    return "ok" if row.ok else "MISS"


def cells(row, quick):
    ratio = "" if row.ratio is None else f"{row.ratio:.2f}"
    return [row.name, row.ours, row.baseline, ratio, row.target, verdict(row, quick), row.note]


HEADER = ["benchmark", "ours", "baseline (same run)", "ratio", "target", "verdict", "note"]


def print_text(rows, info, quick):
    print(f"morvane {info['morvane']} benchmarks, {info['date']}, {info['cpu']}, {info['cores']} cores, "
          f"Python {info['python']}, NumPy {info['numpy']}" + (" (quick: small sizes, not judged)" if quick else ""))
    table = [HEADER] + [cells(r, quick) for r in rows]
    widths = [max(len(line[k]) for line in table) for k in range(len(HEADER) - 1)]
    for k, line in enumerate(table):
        print("  ".join(c.ljust(w) for c, w in zip(line, widths)) + ("  " + line[-1] if line[-1] else ""))
        if k == 0:
            print("  ".join("-" * w for w in widths))


def print_markdown(rows, info, quick):
    print(f"### morvane {info['morvane']} benchmarks{' (quick, not judged)' if quick else ''}\n")
    print(f"{info['date']} · {info['cpu']} · {info['cores']} cores · Python {info['python']} · "
          f"NumPy {info['numpy']}\n")
    print("| " + " | ".join(HEADER) + " |")
    print("|" + "|".join(["---"] * 3 + ["---:"] + ["---"] * 3) + "|")
    for r in rows:
        print("| " + " | ".join(c.replace("|", "\\|") for c in cells(r, quick)) + " |")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="small sizes, nothing judged (for CI)")
    parser.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    parser.add_argument("--large", action="store_true", help="also the 10^8-site square lattice (about 8 GB)")
    parser.add_argument("--only", metavar="NAME", action="append",
                        help="run only benchmarks whose name contains NAME (repeatable); "
                             f"names: {', '.join(n for n, _ in BENCHMARKS)}")
    args = parser.parse_args(argv)
    sizes = dataclasses.replace(QUICK if args.quick else FULL, large=args.large)
    selected = [(n, fn) for n, fn in BENCHMARKS if not args.only or any(o in n for o in args.only)]
    if not selected:
        parser.error(f"no benchmark matches {args.only}")
    rows = []
    for name, fn in selected:
        start = time.perf_counter()
        try:
            produced = fn(sizes)
        except Skip as e:
            produced = [Row(name, "skipped", "", None, "", None, str(e))]
        except Exception as e:  # one broken benchmark must not hide the others
            produced = [Row(name, "error", "", None, "", False, f"{type(e).__name__}: {e}")]
        rows.extend(produced)
        gc.collect()
        print(f"  {name}: {time.perf_counter() - start:.1f} s", file=sys.stderr, flush=True)
    info = machine()
    (print_markdown if args.markdown else print_text)(rows, info, args.quick)
    if not args.quick:
        misses = [r.name for r in rows if r.ok is False]
        print(f"\n{len(misses)} of {sum(r.ok is not None for r in rows)} judged rows miss their target"
              + (": " + "; ".join(misses) if misses else ""), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
