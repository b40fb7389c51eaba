#include "storage.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "memory_available.hpp"

namespace morvane {

namespace {

constexpr std::uint64_t kHugePage = std::uint64_t(1) << 21;
constexpr std::uint64_t kReserveFloor = std::uint64_t(64) << 20;

// Blocks from allocate_bytes of this size and more that are alive now. Their pages count against
// the system only once touched, so the guard treats what the process holds beyond its resident
// size as already spoken for (see memory_available).
constexpr std::uint64_t kCountFrom = kHugePage;
std::atomic<std::uint64_t> big_blocks_bytes{0};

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
        return saturating_mul(std::uint64_t(pages), std::uint64_t(size));
    }();
    return bytes;
}

std::uint64_t available_now() { return memory_available(big_blocks_bytes.load(std::memory_order_relaxed)); }

[[noreturn]] void refuse(const char* what, const std::string& detail) {
    throw StorageRefused(std::string("cannot allocate ") + what + ": " + detail);
}

std::string can_still_give(std::uint64_t available) {
    if (available == UINT64_MAX) return "the memory the system can still give is unknown";
    return std::to_string(available) + " bytes of memory the system can still give";
}

}  // namespace

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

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

std::uint64_t memory_reserve(std::uint64_t available) { return std::max(kReserveFloor, available / 32); }

std::uint64_t guard_bytes(std::uint64_t count, std::uint64_t element_size, const char* what) {
    std::uint64_t bytes;
    if (__builtin_mul_overflow(count, element_size, &bytes))
        refuse(what, std::to_string(count) + " elements of " + std::to_string(element_size) +
                         " bytes do not fit in 64 bits");
    guard_total(bytes, what);
    return bytes;
}

// A request that takes nearly all that is left passes here and the process is then killed by
// whatever it allocates next (measured in a 1 GiB cgroup: killed within 1 MiB of the figure,
// fine from 2 MiB); the reserve keeps room for that, and for the error on the way out.
void guard_total(std::uint64_t bytes, const char* what) {
    if (bytes > physical_memory() || bytes > std::uint64_t(PTRDIFF_MAX))
        refuse(what, std::to_string(bytes) + " bytes requested, more than the machine's " +
                         std::to_string(physical_memory()) + " bytes of memory");
    if (bytes < kCheckAvailableFrom) return;
    const std::uint64_t available = available_now();
    if (bytes > available)
        refuse(what, std::to_string(bytes) + " bytes requested, more than the " + std::to_string(available) +
                         " bytes of memory the system can still give");
    const std::uint64_t reserve = memory_reserve(available);
    if (available - bytes < reserve)
        refuse(what, std::to_string(bytes) + " bytes requested, which would leave less than the " +
                         std::to_string(reserve) + " bytes kept in reserve of the " +
                         std::to_string(available) + " bytes of memory the system can still give");
}

std::string failed_allocation_message(const char* what, std::uint64_t bytes) noexcept {
    try {
        std::string detail = bytes != 0 ? std::to_string(bytes) + " bytes requested, refused by the system; "
                                        : std::string("an allocation refused by the system; ");
        return std::string("cannot allocate ") + what + ": " + detail + can_still_give(available_now());
    } catch (...) {
        return {};
    }
}

void refuse_failed_allocation(const char* what, std::uint64_t bytes) {
    std::string message = failed_allocation_message(what, bytes);
    if (message.empty()) throw std::bad_alloc();
    throw StorageRefused(std::move(message));
}

// Only the whole small pages inside the block are advised; the kernel backs with huge pages the
// aligned 2 MiB stretches among them. Fewer faults make a fresh 10^7-site lattice build in about
// 60 % of the time; the measurements, and the one case where it costs, are in the guide.
void advise_huge_pages(void* data, std::size_t bytes) {
    if (bytes < kHugePage) return;
    const std::uintptr_t page = page_size(), begin = reinterpret_cast<std::uintptr_t>(data);
    if (begin > UINTPTR_MAX - bytes) return;
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t end = (begin + bytes) & ~(page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// Big blocks come from malloc like any other, so that glibc's own policy applies: blocks beyond
// its (adaptive) mmap threshold are fresh mappings returned to the system on release, smaller ones
// are recycled from the heap without faulting their pages in again.
void* allocate_bytes(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes >= kCheckAvailableFrom) guard_total(bytes, "array storage");
    void* p = std::malloc(bytes);
    if (!p) refuse_failed_allocation("array storage", bytes);
    if (bytes >= kCountFrom) big_blocks_bytes.fetch_add(bytes, std::memory_order_relaxed);
    advise_huge_pages(p, bytes);
    return p;
}

void release_bytes(void* p, std::size_t bytes) noexcept {
    if (p && bytes >= kCountFrom) big_blocks_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace morvane
