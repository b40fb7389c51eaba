// Checked size arithmetic and the guard that refuses storage no machine of ours could hold.
// Every count that sizes an allocation goes through here before the allocation is made.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "message_error.hpp"

namespace morvane {

// Thrown instead of allocating when a request is absurd; the frame reports it as MemoryError.
class StorageRefused : public MessageError {
public:
    using MessageError::MessageError;
};

// a * b, or StorageRefused naming `what` when the product does not fit in 64 bits.
std::uint64_t checked_mul(std::uint64_t a, std::uint64_t b, const char* what);
std::uint64_t checked_add(std::uint64_t a, std::uint64_t b, const char* what);

// For estimates and bounds that only steer a decision: UINT64_MAX instead of wrapping around.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b);

// Requests from this size up are compared with what the system can still give.
inline constexpr std::uint64_t kCheckAvailableFrom = std::uint64_t(32) << 20;

// The memory the guard keeps free for the rest of the process when `available` bytes are left:
// max(64 MiB, available / 32).
std::uint64_t memory_reserve(std::uint64_t available);

// Refuses `count` elements of `element_size` bytes when the bytes overflow, exceed the machine's
// physical memory or, for requests of kCheckAvailableFrom and more, would leave less than
// memory_reserve free of what the system can still give (memory_available). Returns the bytes.
std::uint64_t guard_bytes(std::uint64_t count, std::uint64_t element_size, const char* what);

// Sums byte counts of several arrays that must exist together, then guards the total.
void guard_total(std::uint64_t bytes, const char* what);

// StorageRefused for an allocation of `bytes` (0: of unknown size) that the system refused,
// naming `what` and the memory that was still available, as far as it is known.
[[noreturn]] void refuse_failed_allocation(const char* what, std::uint64_t bytes);
// The same refusal's message, for reporting an allocation failure caught elsewhere; never throws.
std::string failed_allocation_message(const char* what, std::uint64_t bytes) noexcept;

// Advises the whole pages inside a block of 2 MiB or more for transparent huge pages, before its
// first touch: the kernel then clears one 2 MiB page per fault instead of 512 small ones.
void advise_huge_pages(void* data, std::size_t bytes);

// Allocator for the big flat arrays. Every block of kCheckAvailableFrom or more, first
// reservation and each growth alike, is put to the guard first; blocks are advised for huge pages.
// Elements are default-initialised (no zero fill on resize, so the first touch is the real write).
void* allocate_bytes(std::size_t bytes);
void release_bytes(void* p, std::size_t bytes) noexcept;

template <class T>
struct BigAllocator {
    using value_type = T;
    BigAllocator() noexcept = default;
    template <class U>
    BigAllocator(const BigAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        return static_cast<T*>(allocate_bytes(checked_mul(n, sizeof(T), "array storage")));
    }
    void deallocate(T* p, std::size_t n) noexcept { release_bytes(p, n * sizeof(T)); }

    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    template <class U>
    bool operator==(const BigAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;

// Room for `extra` more items, and at least twice the capacity: a function of its own, so that
// the test in ensure_room inlines into every append.
template <class V>
[[gnu::noinline]] void grow_room(V& v, std::size_t extra) {
    const std::size_t doubled = v.capacity() * 2;
    v.reserve(std::max<std::size_t>(v.size() + extra, std::max<std::size_t>(8, doubled)));
}

// Grows a vector geometrically ahead of appending `extra` items, so that the appends themselves
// cannot throw and a failed allocation leaves the value as it was.
template <class V>
inline void ensure_room(V& v, std::size_t extra) {
    if (v.capacity() - v.size() < extra) [[unlikely]]
        grow_room(v, extra);
}

}  // namespace morvane
