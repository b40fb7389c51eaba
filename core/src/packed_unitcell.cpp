// A unit cell's packed form: coordinates, offsets, bond ends, site types, bond types (layout in
// packed.hpp).
#include <string>
#include <vector>

#include "packed_bytes.hpp"
#include "storage.hpp"

namespace morvane::packed {

namespace {

// Coordinates are float64 and offsets are int64, so both counts are in 8-byte items.
struct Counts {
    std::uint64_t coordinates, offsets;  // n·d and m·d
};

Counts counts(std::uint64_t d, std::uint64_t n, std::uint64_t m, const char* what) {
    return {checked_mul(n, d, what), checked_mul(m, d, what)};
}

// For example, with d = 2, n = 1 and m = 1 the total is 48 + (2 + 2)·8 + 1·4 + 1·(16 + 4) = 104
// bytes.
std::uint64_t payload_bytes(std::uint64_t d, std::uint64_t n, std::uint64_t m) {
    const char* what = "unit cell payload";
    const Counts c = counts(d, n, m, what);
    const std::uint64_t per_site = sizeof(std::int32_t),
                        per_bond = 2 * sizeof(std::uint64_t) + sizeof(std::int32_t);
    std::uint64_t total = kHeaderSize;
    total = checked_add(total, checked_mul(checked_add(c.coordinates, c.offsets, what), 8, what), what);
    total = checked_add(total, checked_mul(n, per_site, what), what);
    return checked_add(total, checked_mul(m, per_bond, what), what);
}

}  // namespace

// Only the kind and the three counts are set, so the header's width and constant bytes stay 0.
template <>
Packing<Unitcell>::Packing(const Unitcell& c)
    : value_(c),
      header_{
          .kind = Kind::Unitcell, .dimension = c.dimension(), .sites = c.num_sites(), .bonds = c.num_bonds()},
      size_(payload_bytes(c.dimension(), c.num_sites(), c.num_bonds())) {}

template <>
void Packing<Unitcell>::write(std::span<std::byte> out) const {
    const Unitcell& c = value_;
    const std::uint64_t d = c.dimension(), n = c.num_sites(), m = c.num_bonds();
    write_header(out, header_);
    Writer put(out.subspan(kHeaderSize));
    // Coordinates are written site after site, each site's d values together, so site s's
    // coordinates start s·d doubles in, as the reader expects.
    for (std::uint64_t s = 0; s < n; ++s) put.put(c.coordinate(s).data(), d);
    for (std::uint64_t b = 0; b < m; ++b) put.put(c.bond_offset(b).data(), d);
    for (std::uint64_t b = 0; b < m; ++b) {
        // Ends are always written as uint64, whatever type Bond holds them in.
        const std::uint64_t ends[] = {c.bond(b).source, c.bond(b).target};
        put.put(ends, 2);
    }
    for (std::uint64_t s = 0; s < n; ++s) {
        // Copied into a local so that put receives a pointer to an int32.
        const std::int32_t type = c.site_type(s);
        put.put(&type, 1);
    }
    for (std::uint64_t b = 0; b < m; ++b) put.put(&c.bond(b).type, 1);
}

Unpacked<Unitcell> unpack_unitcell(std::span<const std::byte> bytes) {
    MORVANE_TRY(h, read_header(bytes, Kind::Unitcell));
    const std::uint64_t d = h.dimension, n = h.sites, m = h.bonds;
    const std::string described = "a unit cell of " + std::to_string(n) + " sites of dimension " +
                                  std::to_string(d) + " and " + std::to_string(m) + " bonds";
    const char* what = described.c_str();
    const Counts c = counts(d, n, m, what);
    // What the cell holds: coordinates and offsets, a type per site, ends and a type per bond.
    const std::uint64_t values = guard_bytes(checked_add(c.coordinates, c.offsets, what), 8, what);
    const std::uint64_t sites = guard_bytes(n, sizeof(std::int32_t), what);
    const std::uint64_t bonds = guard_bytes(m, sizeof(Unitcell::Bond), what);
    guard_total(checked_add(checked_add(values, sites, what), bonds, what), what);
    MORVANE_TRY_STATUS(check_length(bytes, payload_bytes(d, n, m), h));

    // The pointers are laid out in the header's order; check_length has already shown that every
    // array lies within the bytes.
    Reader in(bytes);
    const std::byte* coordinate_bytes = in.skip(c.coordinates * sizeof(double));
    const std::byte* offset_bytes = in.skip(c.offsets * sizeof(std::int64_t));
    const std::byte* end_bytes = in.skip(2 * m * sizeof(std::uint64_t));
    const std::byte* site_type_bytes = in.skip(n * sizeof(std::int32_t));
    const std::byte* bond_type_bytes = in.skip(m * sizeof(std::int32_t));
    // Site by site and bond by bond, each checked before the cell takes it; a cell of a huge
    // dimension but no sites or bonds needs no room for one.
    Unitcell cell(d);
    // Sized 0 when there are no sites, so a huge dimension with no sites allocates nothing.
    std::vector<double> coordinate(n == 0 ? 0 : d);
    for (std::uint64_t s = 0; s < n; ++s) {
        load(coordinate.data(), coordinate_bytes + s * d * sizeof(double), d);
        // Written as a negation so that a NaN also fails and is refused.
        for (double x : coordinate)
            if (!(x >= 0.0 && x < 1.0))
                return inconsistent(Kind::Unitcell, "site " + std::to_string(s) + " has the coordinate " +
                                                        float_text(x) + ", outside [0, 1)");
        // A site enters the cell only after all of its coordinates have passed the check.
        cell.add_site(coordinate, load_one<std::int32_t>(site_type_bytes + s * sizeof(std::int32_t)));
    }
    std::vector<std::int64_t> offset(m == 0 ? 0 : d);
    for (std::uint64_t b = 0; b < m; ++b) {
        std::uint64_t ends[2];
        load(ends, end_bytes + 2 * b * sizeof(std::uint64_t), 2);
        // Only the ends are checked against the site count; offsets are taken as read.
        for (std::uint64_t end : ends)
            if (end >= n)
                return inconsistent(Kind::Unitcell, "bond " + std::to_string(b) + " ends at site " +
                                                        std::to_string(end) + ", beyond the " +
                                                        std::to_string(n) + " sites");
        // A bond's offset is loaded only after its ends have passed, and the same d-sized buffer
        // is reused for every bond.
        load(offset.data(), offset_bytes + b * d * sizeof(std::int64_t), d);
        cell.add_bond(ends[0], ends[1], offset,
                      load_one<std::int32_t>(bond_type_bytes + b * sizeof(std::int32_t)));
    }
    return cell;
}

}  // namespace morvane::packed
