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

// Refuses `count` elements of `element_size` bytes when the bytes overflow, exceed the machine's
// physical memory or, for requests of 32 MiB and more, exceed what the system can still give
// (memory_available). Returns the byte count.
std::uint64_t guard_bytes(std::uint64_t count, std::uint64_t element_size, const char* what);

// Sums byte counts of several arrays that must exist together, then guards the total.
void guard_total(std::uint64_t bytes, const char* what);

// Allocator for the big flat arrays. Elements are default-initialised (no zero fill on resize,
// so the first touch is the real write), and blocks of 2 MiB or more are advised for transparent
// huge pages before they are touched.
void* allocate_bytes(std::size_t bytes);
void release_bytes(void* p, std::size_t bytes) noexcept;

template <class T>
struct BigAllocator {
    using value_type = T;
    BigAllocator() noexcept = default;
    template <class U>
    BigAllocator(const BigAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocate_bytes(n * sizeof(T)));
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

// Grows a vector geometrically ahead of appending `extra` items, so that the appends themselves
// cannot throw and a failed allocation leaves the value as it was.
template <class V>
void ensure_room(V& v, std::size_t extra) {
    if (v.capacity() - v.size() >= extra) return;
    const std::size_t doubled = v.capacity() * 2;
    v.reserve(std::max<std::size_t>(v.size() + extra, std::max<std::size_t>(8, doubled)));
}

}  // namespace morvane
