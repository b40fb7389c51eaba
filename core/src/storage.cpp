#include "storage.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "memory_available.hpp"

namespace morvane {

namespace {

constexpr std::size_t kHugePage = std::size_t(1) << 21;

// Requests from this size up are also compared with what the system can still give. Finding that
// out reads a few small files (tens of microseconds); filling 32 MiB takes milliseconds, and
// smaller requests are not what exhausts a machine, so they skip the reading.
constexpr std::uint64_t kCheckAvailableFrom = std::uint64_t(32) << 20;

std::uintptr_t page_size() {
    static const std::uintptr_t size = [] {
        long s = sysconf(_SC_PAGESIZE);
        return s > 0 ? std::uintptr_t(s) : std::uintptr_t(4096);
    }();
    return size;
}

std::uint64_t physical_memory() {
    static const std::uint64_t bytes = [] {
        long pages = sysconf(_SC_PHYS_PAGES);
        long size = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || size <= 0) return UINT64_MAX;
        std::uint64_t total = 0;
        if (__builtin_mul_overflow(std::uint64_t(pages), std::uint64_t(size), &total)) return UINT64_MAX;
        return total;
    }();
    return bytes;
}

[[noreturn]] void refuse(const char* what, const std::string& detail) {
    throw StorageRefused(std::string("cannot allocate ") + what + ": " + detail);
}

}  // namespace

std::uint64_t checked_mul(std::uint64_t a, std::uint64_t b, const char* what) {
    std::uint64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        refuse(what, std::to_string(a) + " x " + std::to_string(b) + " does not fit in 64 bits");
    return r;
}

std::uint64_t checked_add(std::uint64_t a, std::uint64_t b, const char* what) {
    std::uint64_t r;
    if (__builtin_add_overflow(a, b, &r))
        refuse(what, std::to_string(a) + " + " + std::to_string(b) + " does not fit in 64 bits");
    return r;
}

std::uint64_t guard_bytes(std::uint64_t count, std::uint64_t element_size, const char* what) {
    std::uint64_t bytes;
    if (__builtin_mul_overflow(count, element_size, &bytes))
        refuse(what, std::to_string(count) + " elements of " + std::to_string(element_size) +
                         " bytes do not fit in 64 bits");
    guard_total(bytes, what);
    return bytes;
}

void guard_total(std::uint64_t bytes, const char* what) {
    if (bytes > physical_memory() || bytes > std::uint64_t(PTRDIFF_MAX))
        refuse(what, std::to_string(bytes) + " bytes requested, more than the machine's " +
                         std::to_string(physical_memory()) + " bytes of memory");
    if (bytes < kCheckAvailableFrom) return;
    const std::uint64_t available = memory_available();
    if (bytes > available)
        refuse(what, std::to_string(bytes) + " bytes requested, more than the " + std::to_string(available) +
                         " bytes of memory the system can still give");
}

// Big blocks come from malloc like any other, so that glibc's own policy applies: blocks beyond
// its (adaptive) mmap threshold are fresh mappings returned to the system on release, smaller ones
// are recycled from the heap without faulting their pages in again. The whole pages inside a block
// of 2 MiB or more are advised for transparent huge pages before the first touch (the kernel then
// clears one 2 MiB page per fault instead of 512 small ones); the few small pages at the ends do
// not matter.
//
// The advice is kept: it wins wherever the memory is backed (every build on bare metal, most first
// builds and every later one on a virtual machine), and costs a slow build only where a huge page
// comes from memory the host has not backed. Measured on a 2-core virtual machine (Firecracker, THP
// "madvise"), 10^7-site square lattice, advised against small pages:
// - warm builds: 174-178 ms against 298-322 ms;
// - first build in a fresh process, after most of the memory was used once and another process
//   used and freed 2.6 GB: median 185 ms against 327 ms (6 alternated pairs);
// - memory the host does not back (never touched since boot, or taken back by the host after it
//   was freed, which this machine does within minutes): every first touch also faults in the
//   host. Fresh processes with nothing run before: advised 173-180 ms in 7 of 10, 0.86-2.1 s in
//   3, where a huge page came from unbacked memory; small pages 309-340 ms, reusing pages just
//   freed. Filling memory never used since boot took longer advised in an earlier measurement
//   (1 GiB: 6.4-7.1 s against 5.0-5.2 s). NumPy advises its big arrays too and pays the same.
// Bare metal has no host faults, so only the first two cases arise there. A virtual machine meets
// the third on memory its host has not backed yet or has taken back.
// A higher threshold (64 MiB) only mixes the two page sizes: first builds 0.9-2.1 s, no better.
void* allocate_bytes(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    void* p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    if (bytes >= kHugePage) {
        const std::uintptr_t page = page_size(), begin = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
        const std::uintptr_t end = (begin + bytes) & ~(page - 1);
        if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
    return p;
}

void release_bytes(void* p, std::size_t) noexcept { std::free(p); }

}  // namespace morvane
