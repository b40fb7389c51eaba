// How much memory the system can still give this process, for the storage guard.
#pragma once

#include <cstdint>

namespace morvane {

// The smallest of what the sources below allow, in bytes; UINT64_MAX when none of them can be
// read (the guard then falls back to the machine's physical memory alone). Linux only; elsewhere
// always UINT64_MAX.
//  - /proc/meminfo: MemAvailable plus SwapFree (MemAvailable already counts reclaimable cache).
//  - RLIMIT_AS and RLIMIT_DATA, when set: the limit minus the address space (or data) the process
//    maps now, from /proc/self/statm; the bare limit when statm cannot be read.
//  - The memory cgroup: v2 (/sys/fs/cgroup/<path>/memory.max minus memory.current, for the
//    process's cgroup and each ancestor that sets a limit) or v1 (hierarchical_memory_limit minus
//    memory.usage_in_bytes under /sys/fs/cgroup/memory). Page cache on the inactive list counts as
//    free, as the kernel reclaims it before it fails an allocation.
// Reads a few small files on every call: meant for requests big enough to be worth it.
std::uint64_t memory_available();

}  // namespace morvane
