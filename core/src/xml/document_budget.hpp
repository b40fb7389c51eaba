// The storage one document may make its reader allocate. A few characters can ask for any number
// of sites or any dimension, so the reader keeps a running total of what the document has asked
// for (sites, coordinates, offsets, bonds, the entry's tree, and an allowance for the parser's own
// working storage) and refuses, before allocating, the request that would take the total past
// max(64 MiB, 1024 bytes per byte of text): the amplification a legitimate document never needs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane::xml {

class DocumentBudget {
public:
    // Arrays that grow by doubling hold up to three times their items for the moment they move
    // (the old block and the new one); items kept in them are charged that much.
    static constexpr std::uint64_t kGrowth = 3;

    explicit DocumentBudget(std::uint64_t document_bytes);

    // max(floor, 1024 × document_bytes); the floor is 64 MiB (lower in fuzzing builds, so that
    // the per-byte bound is what short inputs meet).
    static std::uint64_t limit_for(std::uint64_t document_bytes);

    // Adds count × element_size bytes to the total. Refuses with StorageRefused, naming `what`,
    // the request and the document's size, when the total would pass the limit; the request is
    // also put to the storage guard (guard_total), for documents big enough to have room for it.
    void charge(std::uint64_t count, std::uint64_t element_size, const char* what);

    std::uint64_t used() const { return used_; }
    std::uint64_t limit() const { return limit_; }

private:
    [[noreturn]] void refuse(std::uint64_t count, std::uint64_t element_size, const char* what) const;

    std::uint64_t document_bytes_;
    std::uint64_t limit_;
    std::uint64_t used_ = 0;
};

}  // namespace morvane::xml
