/*
 * Builds unit cells by appending sites and bonds to flat arrays, so that site s's coordinate and
 * bond b's offset start at s*d and b*d. simple makes one site at the origin, bonded to itself once
 * along each axis. add_site and add_bond check their input and make room in every array before
 * appending anything, so a refused allocation leaves the counts unchanged. max_neighbors counts
 * the bond ends at each site.
 */
#include "unitcell.hpp"

#include <algorithm>
#include <string>

#include "contract.hpp"
#include "storage.hpp"

namespace morvane {

Unitcell Unitcell::simple(std::uint64_t d) {
    // Refuses before anything is allocated when d*d overflows or d*d offsets would not fit in
    // memory.
    guard_bytes(checked_mul(d, d, "simple unit cell offsets"), sizeof(std::int64_t),
                "simple unit cell offsets");
    Unitcell cell(d);
    std::vector<double> origin(d, 0.0);
    cell.add_site(origin, 0);
    cell.bonds_.reserve(d);
    cell.offsets_.assign(d * d, 0);
    for (std::uint64_t i = 0; i < d; ++i) {
        cell.bonds_.push_back({0, 0, 0});
        // Row i of the offsets is the unit vector along axis i: for d = 2 the offsets are 1 0 and
        // 0 1.
        cell.offsets_[i * d + i] = 1;
    }
    return cell;
}

void Unitcell::reserve(std::uint64_t sites, std::uint64_t bonds) {
    coordinates_.reserve(checked_mul(sites, dimension_, "unit cell sites"));
    site_types_.reserve(sites);
    bonds_.reserve(bonds);
    offsets_.reserve(checked_mul(bonds, dimension_, "unit cell bonds"));
}

std::uint64_t Unitcell::add_site(std::span<const double> coordinate, std::int32_t site_type) {
    MORVANE_EXPECT(coordinate.size() == dimension_, "site coordinate dimension mismatch: got " +
                                                        std::to_string(coordinate.size()) + ", expected " +
                                                        std::to_string(dimension_));
    for (double x : coordinate) MORVANE_EXPECT(x >= 0.0 && x < 1.0, "site coordinate out of range");
    ensure_room(coordinates_, coordinate.size());
    ensure_room(site_types_, 1);
    // One by one into the room made: a range insert calls memmove for the few values of a site.
    for (double x : coordinate) coordinates_.push_back(x);
    site_types_.push_back(site_type);
    return site_types_.size() - 1;
}

std::uint64_t Unitcell::add_bond(std::uint64_t source, std::uint64_t target,
                                 std::span<const std::int64_t> target_offset, std::int32_t bond_type) {
    MORVANE_EXPECT(source < num_sites() && target < num_sites(), "site index out of range");
    MORVANE_EXPECT(target_offset.size() == dimension_, "unitcell offset dimension mismatch");
    ensure_room(offsets_, target_offset.size());
    ensure_room(bonds_, 1);
    for (std::int64_t k : target_offset) offsets_.push_back(k);
    bonds_.push_back({source, target, bond_type});
    return bonds_.size() - 1;
}

std::uint64_t Unitcell::max_neighbors() const {
    std::vector<std::uint64_t> count(num_sites(), 0);
    for (const Bond& b : bonds_) {
        // A bond from a site to itself counts twice, so simple(3) gives its one site 6 neighbors.
        ++count[b.source];
        ++count[b.target];
    }
    return count.empty() ? 0 : *std::max_element(count.begin(), count.end());
}

}  // namespace morvane
