// How much memory the system can still give this process, for the storage guard.
#pragma once

#include <cstdint>
#include <string>

namespace morvane {

// The smallest of what the sources below allow, in bytes; UINT64_MAX when none of them can be
// read (the guard then falls back to the machine's physical memory alone). Linux only; elsewhere
// always UINT64_MAX.
//  - /proc/meminfo: MemAvailable plus SwapFree (MemAvailable already counts reclaimable cache).
//  - RLIMIT_AS and RLIMIT_DATA, when set: the limit minus the address space (or data) the process
//    maps now, from /proc/self/statm; the bare limit when statm cannot be read.
//  - The memory cgroup: v2 (<cgroup root>/<path>/memory.max minus memory.current, for the
//    process's cgroup and each ancestor that sets a limit) or v1 (hierarchical_memory_limit minus
//    memory.usage_in_bytes under <cgroup root>/memory). Page cache on the inactive list counts as
//    free, as the kernel reclaims it before it fails an allocation.
// `allocated` is what the process holds in blocks it allocated but may not have touched yet:
// the part of it beyond the process's resident size is taken off the memory and cgroup figures,
// which count pages only once touched (an address-space limit counts them at once).
// Reads a few small files on every call: meant for requests big enough to be worth it.
std::uint64_t memory_available(std::uint64_t allocated = 0);

// The sources one by one, each reading under the roots it is given; memory_available reads the
// real ones ("/proc", "/sys/fs/cgroup"). UINT64_MAX where a source is absent or sets no limit.
namespace memory_sources {
std::uint64_t meminfo(const std::string& proc);
std::uint64_t cgroup_v2(const std::string& proc, const std::string& cgroup_root);
std::uint64_t cgroup_v1(const std::string& proc, const std::string& cgroup_root);
std::uint64_t rlimits(const std::string& proc);
// The process's resident bytes from <proc>/self/statm; 0 when unknown.
std::uint64_t resident(const std::string& proc);
}  // namespace memory_sources

}  // namespace morvane
