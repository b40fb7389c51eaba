"""Memory limits met for real: inside a 1 GiB memory cgroup, and under a 1 GiB address-space limit,
every request near or past the limit either completes or raises MemoryError saying what it could
not allocate. The process is never killed, and an endless stream ends in an error, not a kill.

The cgroup cases need a cgroup the tests may create (v2 or v1, usually as root); they skip where
none can be made. The address-space cases run everywhere; none run in the sanitized build.
"""

import os
import signal
import subprocess
import sys
import textwrap

import pytest

import morvane
from optional_numpy import needs_numpy

MODULE_DIR = os.path.dirname(os.path.abspath(morvane.__file__))
LIMIT = 1 << 30


def _own_cgroup():
    """The memory cgroup directory this process is in, and whether it is v2; None if unknown."""
    try:
        with open("/proc/self/cgroup") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    for line in lines:
        number, controllers, path = line.split(":", 2)
        if "memory" in controllers.split(","):
            return f"/sys/fs/cgroup/memory{path.rstrip('/')}", False
    for line in lines:
        number, controllers, path = line.split(":", 2)
        if number == "0" and controllers == "":
            return f"/sys/fs/cgroup{path.rstrip('/')}", True
    return None


class MemoryCgroup:
    """A fresh child memory cgroup of LIMIT bytes under this process's own; removed on close."""

    def __init__(self):
        found = _own_cgroup()
        if found is None:
            raise OSError("no memory cgroup in /proc/self/cgroup")
        parent, self.v2 = found
        self.path = os.path.join(parent, f"morvane-test-{os.getpid()}-{id(self)}")
        os.mkdir(self.path)
        try:
            limit_file = "memory.max" if self.v2 else "memory.limit_in_bytes"
            if not os.path.exists(os.path.join(self.path, limit_file)):
                raise OSError(f"the memory controller is not enabled for {self.path}")
            with open(os.path.join(self.path, limit_file), "w") as f:
                f.write(str(LIMIT))
            if self.v2 and os.path.exists(os.path.join(self.path, "memory.swap.max")):
                with open(os.path.join(self.path, "memory.swap.max"), "w") as f:
                    f.write("0")
        except OSError:
            os.rmdir(self.path)
            raise

    def enter(self):
        """Moves the calling process (a child before exec) into the cgroup."""
        with open(os.path.join(self.path, "cgroup.procs"), "w") as f:
            f.write(str(os.getpid()))

    def close(self):
        # The children have exited; what they left charged moves to the parent on removal.
        os.rmdir(self.path)


def _cgroup_or_reason():
    try:
        cgroup = MemoryCgroup()
    except OSError as e:
        return None, f"cannot make a memory cgroup: {e}"
    cgroup.close()
    return True, ""


_CGROUP_OK, _CGROUP_REASON = _cgroup_or_reason()
# The sanitizers' shadow memory and quarantine are neither address space nor memory the guard
# sees; their build is checked for refusals without a limit (tests/test_limits.py).
pytestmark = pytest.mark.skipif(bool(os.environ.get("MORVANE_SANITIZED")), reason="sanitized build")
CONFINEMENTS = [
    pytest.param("cgroup", marks=pytest.mark.skipif(not _CGROUP_OK, reason=_CGROUP_REASON or "no cgroup")),
    "address space",
]

# Printed by the child as its last line: what became of the request.
PRELUDE = """
import re, resource, sys, time
import morvane
from morvane import Basis, Boundary, Graph, Unitcell

def outcome(call):
    try:
        call()
    except MemoryError as e:
        message = str(e)
        assert message, "MemoryError without a message"
        print("refused:", message, flush=True)
        return message
    print("completed", flush=True)
    return None

def guard_figures(build, units, what, size):
    # The bytes a build asks for in all, from what the guard reports refusing it: sizes shrink
    # from `size` until the refusal is of the request named `what` (earlier checks ask for
    # less). The request is proportional to units(size). Returns it, and what is left.
    while True:
        try:
            build(size)
        except MemoryError as e:
            m = re.fullmatch(r"cannot allocate (.*?): (\\d+) bytes requested, .*?(\\d+) bytes of memory "
                             r"the system can still give", str(e))
            assert m, e
            if m[1] == what:
                per_unit = int(m[2]) / units(size)
                return (lambda size: per_unit * units(size)), int(m[3])
        else:
            raise AssertionError(f"{size} was not refused")
        size = size * 9 // 10

def reserve(available):
    return max(64 << 20, available // 32)

def largest(asked, bytes):
    # The largest size whose request is at most `bytes`, by bisection.
    low, high = 1, 1
    while asked(high) <= bytes:
        high *= 2
    while high - low > 1:
        middle = (low + high) // 2
        low, high = (middle, high) if asked(middle) <= bytes else (low, middle)
    return low
"""


def run_confined(confinement, *snippets, timeout=120):
    """Runs the snippets, one after the other, in a new interpreter confined to LIMIT bytes;
    returns its last line of output.

    A child killed by a signal (the kernel's OOM killer sends SIGKILL) fails the test.
    """
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (MODULE_DIR, env.get("PYTHONPATH")) if p)
    source = PRELUDE + "".join(textwrap.dedent(code) for code in snippets)
    cgroup = None
    if confinement == "cgroup":
        cgroup = MemoryCgroup()
        preexec = cgroup.enter
    else:
        source = f"import resource\nresource.setrlimit(resource.RLIMIT_AS, ({LIMIT}, {LIMIT}))\n" + source
        preexec = None
    try:
        proc = subprocess.run([sys.executable, "-c", source], capture_output=True, text=True, env=env,
                              timeout=timeout, preexec_fn=preexec)
    finally:
        if cgroup is not None:
            cgroup.close()
    if proc.returncode < 0:
        name = signal.Signals(-proc.returncode).name
        pytest.fail(f"killed by {name}\nstdout:\n{proc.stdout}\nstderr:\n{proc.stderr}")
    assert proc.returncode == 0, f"exit {proc.returncode}\nstdout:\n{proc.stdout}\nstderr:\n{proc.stderr}"
    return proc.stdout.strip().splitlines()[-1]


# A honeycomb lattice of L x L cells and a fully connected graph of n sites, sized from what the
# guard reports for a request too big (the bytes it asks for, and what is left), then bisected on
# that figure so that the request falls 16 MiB on either side of the reserve's edge.
NEAR_THE_LIMIT = {
    "honeycomb": """
        import math
        import morvane_lattices
        build = lambda size: morvane_lattices.graph("honeycomb", [size, size])
        asked, left = guard_figures(build, lambda size: size * size, "lattice graph", 10000)
    """,
    "fully_connected": """
        import math
        build = Graph.fully_connected
        asked, left = guard_figures(build, lambda n: n * (n - 1) // 2, "fully connected graph bonds", 30000)
    """,
}
# The lattice layer builds its cells with NumPy.
KINDS = [pytest.param("honeycomb", marks=needs_numpy), "fully_connected"]


@pytest.mark.parametrize("confinement", CONFINEMENTS)
@pytest.mark.parametrize("kind", KINDS)
def test_request_just_past_the_reserve_is_refused(confinement, kind):
    last = run_confined(confinement, NEAR_THE_LIMIT[kind], """
        edge = left - reserve(left)
        message = outcome(lambda: build(largest(asked, edge + (16 << 20))))
        assert message and "bytes kept in reserve of the" in message, message
    """)
    assert last.startswith("refused: cannot allocate "), last


@pytest.mark.parametrize("confinement", CONFINEMENTS)
@pytest.mark.parametrize("kind", KINDS)
def test_request_just_within_the_reserve_completes(confinement, kind):
    # It takes nearly all the limit less the reserve; the guard lets it through and there is room.
    last = run_confined(confinement, NEAR_THE_LIMIT[kind], """
        edge = left - reserve(left)
        outcome(lambda: build(largest(asked, edge - (16 << 20))))
    """)
    assert last == "completed", last


@pytest.fixture(scope="module")
def documents(tmp_path_factory):
    """Two graph documents written by the library, made in a child process to spare this one:
    a square lattice of 1030 x 1030 sites (about 179 MB of text, about 0.3 GB to read) and
    1.05 million sites of dimension 64 (about 190 MB of text, beyond 1 GiB to read: its array of
    coordinates passes 512 MiB while it grows)."""
    directory = tmp_path_factory.mktemp("documents")
    square, dense = directory / "square.xml", directory / "dense.xml"
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (MODULE_DIR, env.get("PYTHONPATH")) if p)
    subprocess.run([sys.executable, "-c", textwrap.dedent(f"""
        from morvane import Basis, Boundary, Graph, Unitcell, write_graph_to_string
        with open({str(square)!r}, "w") as f:
            f.write(write_graph_to_string("g", Graph.simple(2, 1030)))
        cell = Unitcell(64)
        cell.add_site([0.0] * 64)
        g = Graph.from_basis_unitcell_extent(Basis.simple(64), cell, [1050000] + [1] * 63, [Boundary.Open] * 64)
        with open({str(dense)!r}, "w") as f:
            f.write(write_graph_to_string("g", g))
    """)], check=True, env=env, timeout=120)
    sizes = {"square": square.stat().st_size, "dense": dense.stat().st_size}
    assert 170e6 < sizes["square"] < 190e6 and 170e6 < sizes["dense"] < 220e6, sizes
    return {"square": str(square), "dense": str(dense)}


READS = {
    "file": "morvane.read_graph_from_file(path, 'g')",
    "string": "morvane.read_graph_from_string(open(path, encoding='utf-8').read(), 'g')",
}


@pytest.mark.parametrize("confinement", CONFINEMENTS)
@pytest.mark.parametrize("source", sorted(READS))
@pytest.mark.parametrize("document, expected", [
    ("square", (1030**2, 2 * 1030**2)),
    ("dense", None),  # more than the limit holds
])
def test_big_document_reads_or_is_refused(confinement, documents, source, document, expected):
    last = run_confined(confinement, f"""
        def resident():
            with open("/proc/self/statm") as f:
                return int(f.read().split()[1]) * resource.getpagesize()
        path = {documents[document]!r}
        before = resident()
        graph = []
        if outcome(lambda: graph.append({READS[source]})):
            # a refusal frees what the read had allocated
            assert resident() - before < 64 << 20, (before, resident())
        else:
            print("read", graph[0].num_sites, graph[0].num_bonds)
    """)
    if expected is None:
        assert last.startswith("refused: cannot allocate "), last
    elif not last.startswith("refused: cannot allocate "):
        assert last == f"read {expected[0]} {expected[1]}", last


@pytest.mark.parametrize("confinement", CONFINEMENTS)
def test_room_for_bonds_asked_from_the_text_is_only_a_wish(confinement, tmp_path):
    # A unit cell of dimension 64 whose first few thousand bonds take a few dozen characters each,
    # then 200 MB of another entry: at that rate the text would hold bonds of 2 GB. Their room is
    # asked for once; the guard refuses it, and the bonds grow as they come.
    path = tmp_path / "cell.xml"
    bond = '<EDGE><SOURCE vertex="1"/><TARGET vertex="2"/></EDGE>'
    with open(path, "w", encoding="utf-8") as f:
        f.write('<LATTICES><UNITCELL name="c" dimension="64"><VERTEX/><VERTEX/>' + bond * 5000 + "</UNITCELL>")
        f.write('<GRAPH name="g">')
        for _ in range(200):
            f.write("<VERTEX/>" * 111111)
        f.write("</GRAPH></LATTICES>")
    last = run_confined(confinement, f"""
        cell = []
        if not outcome(lambda: cell.append(morvane.read_unitcell_from_file({str(path)!r}, "c"))):
            print("read", cell[0].num_bonds)
    """)
    assert last == "read 5000", last


@pytest.mark.parametrize("confinement", CONFINEMENTS)
def test_endless_device_ends_at_once(confinement):
    last = run_confined(confinement, """
        start = time.monotonic()
        try:
            morvane.read_graph_from_file("/dev/zero", "g")
        except (MemoryError, ValueError) as e:
            assert str(e), e
            print(type(e).__name__, e)
        assert time.monotonic() - start < 1.0, time.monotonic() - start
    """)
    assert last.startswith(("ValueError: XML parse error", "ValueError XML parse error", "MemoryError")), last


@pytest.mark.parametrize("confinement", CONFINEMENTS)
def test_endless_pipe_is_refused(confinement, tmp_path):
    # A FIFO fed without end by another process: the text grows until the guard refuses it.
    fifo = tmp_path / "endless"
    os.mkfifo(fifo)
    feeder = textwrap.dedent(f"""
        with open({str(fifo)!r}, "wb") as f:
            chunk = b"<LATTICES>" + b" " * 65526
            try:
                while True:
                    f.write(chunk)
            except BrokenPipeError:
                pass
    """)
    last = run_confined(confinement, f"""
        import subprocess
        feeder = subprocess.Popen([sys.executable, "-c", {feeder!r}])
        try:
            message = outcome(lambda: morvane.read_graph_from_file({str(fifo)!r}, "g"))
            assert message and message.startswith("cannot allocate document file: "), message
        finally:
            feeder.wait(timeout=30)
    """)
    assert last.startswith("refused: cannot allocate document file: "), last
