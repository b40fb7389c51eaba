"""The readers of /proc and the memory cgroup (v1 and v2) that the storage guard asks, run on small
fake trees. The module reads only the real files, so the readers are compiled here with a small
driver (tests/native/memory_sources.cpp) that points them at a temporary directory."""

import os
import subprocess
import sys

import pytest

import native_driver

SOURCES = [native_driver.source("core", "src", "memory_available.cpp"),
           native_driver.source("tests", "native", "memory_sources.cpp")]
UNKNOWN = "unknown"

pytestmark = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the sources are Linux files")


@pytest.fixture(scope="module")
def driver(tmp_path_factory):
    return native_driver.build(tmp_path_factory, "memory_sources", SOURCES)


def make_tree(root, files):
    for path, text in files.items():
        full = root / path
        full.parent.mkdir(parents=True, exist_ok=True)
        full.write_text(text)


def read_sources(driver, root):
    out = subprocess.run([driver, str(root / "proc"), str(root / "cg")], capture_output=True, text=True,
                         check=True, timeout=30).stdout
    figures = dict(line.split(" ") for line in out.splitlines())
    return {k: v if v == UNKNOWN else int(v) for k, v in figures.items()}


GiB = 1 << 30
STATM = "250000 12345 100 10 0 2000 0\n"  # size resident shared text lib data dt, in pages

CASES = {
    # v2: every level that sets memory.max counts, the tightest wins; inactive file cache is free
    "v2 nested limits": ({
        "proc/self/cgroup": "0::/a/b\n",
        "cg/a/b/memory.max": "1000000000\n",
        "cg/a/b/memory.current": "300000000\n",
        "cg/a/b/memory.stat": "anon 1\ninactive_file 100000000\nactive_file 7\n",
        "cg/a/memory.max": "500000000\n",
        "cg/a/memory.current": "450000000\n",
        "cg/a/memory.stat": "inactive_file 20000000",  # no final line feed
        "cg/memory.max": "max\n",
    }, {"cgroup_v2": min(10**9 - (3 * 10**8 - 10**8), 5 * 10**8 - (45 * 10**7 - 2 * 10**7)), "cgroup_v1": UNKNOWN}),
    "v2 without limits": ({
        "proc/self/cgroup": "0::/user.slice/\n",
        "cg/user.slice/memory.max": "max\n",
        "cg/user.slice/memory.current": "300000000\n",
    }, {"cgroup_v2": UNKNOWN, "cgroup_v1": UNKNOWN}),
    "v2 over its limit": ({
        "proc/self/cgroup": "0::/x\n",
        "cg/x/memory.max": "1000\n",
        "cg/x/memory.current": "5000\n",
    }, {"cgroup_v2": 0}),
    # v1: the memory controller's line, however the controllers are listed, and its hierarchy's
    # limit from memory.stat
    "v1 memory alone": ({
        "proc/self/cgroup": "12:cpu,cpuacct:/other\n4:memory:/a/b\n0::/\n",
        "cg/memory/a/b/memory.usage_in_bytes": "700000000\n",
        "cg/memory/a/b/memory.stat": f"cache 5\nhierarchical_memory_limit {GiB}\ntotal_inactive_file 200000000\n",
    }, {"cgroup_v1": GiB - (7 * 10**8 - 2 * 10**8), "cgroup_v2": UNKNOWN}),
    "v1 memory among others": ({
        "proc/self/cgroup": "3:blkio,memory,pids:/job\n",
        "cg/memory/job/memory.usage_in_bytes": "100\n",
        "cg/memory/job/memory.stat": "hierarchical_memory_limit 4096\n",
    }, {"cgroup_v1": 4096 - 100}),
    "v1 in a cgroup namespace": ({
        # the process's own cgroup is the mount's root: its path names nothing below it
        "proc/self/cgroup": "4:memory:/far/away\n",
        "cg/memory/memory.usage_in_bytes": "1000\n",
        "cg/memory/memory.stat": "hierarchical_memory_limit 9000\ntotal_inactive_file 500\n",
    }, {"cgroup_v1": 9000 - 500}),
    "v1 without a limit": ({
        "proc/self/cgroup": "4:memory:/\n",
        "cg/memory/memory.usage_in_bytes": "1000\n",
        "cg/memory/memory.stat": "hierarchical_memory_limit 9223372036854771712\n",
    }, {"cgroup_v1": UNKNOWN}),
    "v1 named like memory": ({
        "proc/self/cgroup": "4:memory_x:/a\n",
        "cg/memory/a/memory.usage_in_bytes": "1000\n",
        "cg/memory/a/memory.stat": "hierarchical_memory_limit 9000\n",
    }, {"cgroup_v1": UNKNOWN}),
    "meminfo": ({
        "proc/meminfo": "MemTotal:       16000 kB\nMemFree:  1 kB\nMemAvailable:    2000 kB\nSwapFree:  500 kB\n",
        "proc/self/statm": STATM,
    }, {"meminfo": (2000 + 500) * 1024, "resident": 12345 * os.sysconf("SC_PAGE_SIZE")}),
    "meminfo without MemAvailable": ({
        "proc/meminfo": "MemTotal: 16000 kB\nMemAvailableX: 5 kB\n",
    }, {"meminfo": UNKNOWN, "resident": 0}),
    "nothing to read": ({}, {"meminfo": UNKNOWN, "cgroup_v2": UNKNOWN, "cgroup_v1": UNKNOWN, "resident": 0}),
}


@pytest.mark.parametrize("name", CASES)
def test_sources_read_fake_trees(driver, tmp_path, name):
    files, expected = CASES[name]
    make_tree(tmp_path, files)
    figures = read_sources(driver, tmp_path)
    assert {k: figures[k] for k in expected} == expected
