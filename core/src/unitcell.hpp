// A unit cell: sites at fractional coordinates in [0, 1)^d and bonds to sites of the cell at an
// integer offset. Coordinates and offsets are kept flat, d values per site or bond.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "storage.hpp"

namespace morvane {

class Unitcell {
public:
    struct Bond {
        std::uint64_t source;
        std::uint64_t target;
        std::int32_t type;
    };

    explicit Unitcell(std::uint64_t dimension) : dimension_(dimension) {}
    static Unitcell simple(std::uint64_t dimension);

    // Room for this many sites and bonds in all, so that adding up to them moves nothing. The
    // caller has sized the request (guard_bytes).
    void reserve(std::uint64_t sites, std::uint64_t bonds);

    std::uint64_t add_site(std::span<const double> coordinate, std::int32_t site_type);
    std::uint64_t add_bond(std::uint64_t source, std::uint64_t target,
                           std::span<const std::int64_t> target_offset, std::int32_t bond_type);

    std::uint64_t dimension() const { return dimension_; }
    std::uint64_t num_sites() const { return site_types_.size(); }
    std::uint64_t num_bonds() const { return bonds_.size(); }
    std::uint64_t max_neighbors() const;

    // Indexed access; callers keep the index below the count.
    std::span<const double> coordinate(std::uint64_t site) const {
        return {coordinates_.data() + site * dimension_, dimension_};
    }
    std::int32_t site_type(std::uint64_t site) const { return site_types_[site]; }
    const Bond& bond(std::uint64_t b) const { return bonds_[b]; }
    std::span<const std::int64_t> bond_offset(std::uint64_t b) const {
        return {offsets_.data() + b * dimension_, dimension_};
    }

private:
    std::uint64_t dimension_;
    BigVector<double> coordinates_;
    BigVector<std::int32_t> site_types_;
    BigVector<Bond> bonds_;
    BigVector<std::int64_t> offsets_;
};

}  // namespace morvane
