#include "storage.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace morvane {

namespace {

constexpr std::size_t kHugePage = std::size_t(1) << 21;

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
}

void* allocate_bytes(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes < kHugePage) {
        void* p = std::malloc(bytes);
        if (!p) throw std::bad_alloc();
        return p;
    }
    std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    if (rounded < bytes) throw std::bad_alloc();
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

void release_bytes(void* p, std::size_t) noexcept { std::free(p); }

}  // namespace morvane
