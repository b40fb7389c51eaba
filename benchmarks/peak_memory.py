"""Peak resident memory of one step of a child process.

The peak is reset (clear_refs 5) after the setup, so that only the measured step counts; where
that is refused, ru_maxrss before and after."""

from __future__ import annotations

import resource


def status(key: str) -> int | None:
    """A size field of /proc/self/status in bytes, None where there is none."""
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return None


def reset_peak() -> bool:
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def max_rss() -> int:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def begin() -> int:
    """Starts the measured step; returns the resident bytes the peak is counted from."""
    current = status("VmRSS") if reset_peak() else None
    return current if current is not None else max_rss()


def peak() -> int:
    """The peak resident bytes since begin()."""
    value = status("VmHWM")
    return value if value is not None else max_rss()
