// Site and bond indices as a graph stores them: 32 bits wide while the graph's counts allow it,
// 64 bits otherwise. Building is bound by the bytes first touched, so the narrow width makes
// the common graph (fewer than 2^32 sites and adjacency entries) a third smaller and faster.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "storage.hpp"

namespace morvane {

// Counts of sites and of adjacency entries must stay below this for 32-bit storage. Test builds
// lower it (MORVANE_TEST_NARROW_LIMIT) so that widening is exercised on small graphs.
#ifdef MORVANE_NARROW_LIMIT
inline constexpr std::uint64_t kNarrowLimit = MORVANE_NARROW_LIMIT;
static_assert(kNarrowLimit >= 2 && kNarrowLimit <= (std::uint64_t(1) << 32), "narrow limit out of range");
#else
inline constexpr std::uint64_t kNarrowLimit = std::uint64_t(1) << 32;
#endif

// Whether a graph of `sites` sites whose packed adjacency holds `entries` entries (two per bond)
// has all its stored indices and offsets below the limit.
inline bool fits_narrow(std::uint64_t sites, std::uint64_t entries) {
    return sites < kNarrowLimit && entries < kNarrowLimit;
}

// Calls f with a value of the index type a graph holds, std::uint32_t where `narrow`, else
// std::uint64_t: the code for both widths written once, templated on that type.
template <class F>
decltype(auto) at_index_width(bool narrow, F&& f) {
    return narrow ? f(std::uint32_t{}) : f(std::uint64_t{});
}

// One adjacency item of a site: the site at the other end of a bond, and that bond.
template <class I>
struct Adjacent {
    I neighbor;
    I bond;
};

// The arrays of a graph that hold indices, all at one width.
template <class I>
struct IndexArrays {
    using Index = I;
    BigVector<I> edges;                // source, target of each bond
    BigVector<I> offsets;              // num_sites + 1 starts into adjacency
    BigVector<Adjacent<I>> adjacency;  // packed per site, each site's items in bond order
};

// Read-only view of an index array of either width; values come out as 64-bit indices.
class IndexView {
public:
    IndexView(const std::uint32_t* data, std::size_t size) : narrow_(data), size_(size) {}
    IndexView(const std::uint64_t* data, std::size_t size) : wide_(data), size_(size) {}

    std::size_t size() const { return size_; }
    std::uint64_t operator[](std::size_t k) const { return wide_ ? wide_[k] : narrow_[k]; }

    // Calls f with the stored array, as const std::uint32_t* or const std::uint64_t*.
    template <class F>
    decltype(auto) visit(F&& f) const {
        return wide_ ? f(wide_) : f(narrow_);
    }

    // All values into out[0, size()), widened as needed.
    void copy_to(std::uint64_t* out) const {
        if (wide_) {
            if (size_) std::memcpy(out, wide_, size_ * sizeof(std::uint64_t));
            return;
        }
        for (std::size_t k = 0; k < size_; ++k) out[k] = narrow_[k];
    }

private:
    const std::uint32_t* narrow_ = nullptr;
    const std::uint64_t* wide_ = nullptr;
    std::size_t size_;
};

// A growing list of indices (the document reader's bond ends), narrow until a value reaches
// the limit; then it is widened once and stays wide.
class IndexList {
public:
    bool wide() const { return is_wide_; }
    std::size_t size() const { return is_wide_ ? wide_.size() : narrow_.size(); }
    std::uint64_t operator[](std::size_t k) const { return is_wide_ ? wide_[k] : narrow_[k]; }

    void push_back(std::uint64_t value) {
        if (!is_wide_ && value >= kNarrowLimit) widen();
        if (is_wide_) {
            ensure_room(wide_, 1);
            wide_.push_back(value);
        } else {
            ensure_room(narrow_, 1);
            narrow_.push_back(std::uint32_t(value));
        }
    }

    // Two values at once (the ends of a bond): one check for room and width.
    void push_pair(std::uint64_t first, std::uint64_t second) {
        if (!is_wide_ && std::max(first, second) >= kNarrowLimit) widen();
        if (is_wide_) {
            ensure_room(wide_, 2);
            wide_.push_back(first);
            wide_.push_back(second);
        } else {
            ensure_room(narrow_, 2);
            narrow_.push_back(std::uint32_t(first));
            narrow_.push_back(std::uint32_t(second));
        }
    }

    // The values at width I (narrow only while the list is); the list is left empty.
    template <class I>
    BigVector<I> take() && {
        if constexpr (sizeof(I) == sizeof(std::uint32_t)) {
            return is_wide_ ? BigVector<I>() : std::move(narrow_);
        } else {
            if (is_wide_) return std::move(wide_);
            BigVector<I> out(narrow_.size());
            for (std::size_t k = 0; k < narrow_.size(); ++k) out[k] = narrow_[k];
            narrow_ = {};
            return out;
        }
    }

private:
    void widen() {
        BigVector<std::uint64_t> w;
        w.reserve(narrow_.capacity());
        w.assign(narrow_.begin(), narrow_.end());
        wide_ = std::move(w);
        narrow_ = {};
        is_wide_ = true;
    }

    bool is_wide_ = false;
    BigVector<std::uint32_t> narrow_;
    BigVector<std::uint64_t> wide_;
};

}  // namespace morvane
