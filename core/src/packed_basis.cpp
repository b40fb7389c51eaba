// A basis's packed form: its matrix, column by column (layout in packed.hpp).
#include <string>
#include <vector>

#include "packed_bytes.hpp"
#include "storage.hpp"

namespace morvane::packed {

namespace {

// The matrix holds d·d doubles, so a 3-dimensional basis packs to 48 + 9·8 = 120 bytes.
std::uint64_t elements(std::uint64_t d) { return checked_mul(d, d, "basis payload"); }

}  // namespace

// Only the kind and the dimension are set; sites, bonds, widths and constants stay 0, as
// read_header demands of a basis.
template <>
Packing<Basis>::Packing(const Basis& b)
    : value_(b),
      header_{.kind = Kind::Basis, .dimension = b.dimension()},
      size_(checked_add(kHeaderSize, checked_mul(elements(b.dimension()), sizeof(double), "basis payload"),
                        "basis payload")) {}

template <>
void Packing<Basis>::write(std::span<std::byte> out) const {
    write_header(out, header_);
    // The matrix follows the header directly, in the column order column_major() holds, each
    // double written little-endian.
    Writer(out.subspan(kHeaderSize)).put(value_.column_major().data(), value_.column_major().size());
}

Unpacked<Basis> unpack_basis(std::span<const std::byte> bytes) {
    MORVANE_TRY(h, read_header(bytes, Kind::Basis));
    // Any count here is refused before anything is allocated.
    if (h.sites != 0 || h.bonds != 0)
        return inconsistent(Kind::Basis, "a basis has no sites or bonds, the header counts " +
                                             std::to_string(h.sites) + " sites and " +
                                             std::to_string(h.bonds) + " bonds");
    const std::string what = "a basis of dimension " + std::to_string(h.dimension);
    const std::uint64_t count = checked_mul(h.dimension, h.dimension, what.c_str());
    // The storage guard sees the matrix size before check_length and before the vector is made, so
    // a huge dimension fails without allocating.
    const std::uint64_t bytes_held = guard_bytes(count, sizeof(double), what.c_str());
    MORVANE_TRY_STATUS(check_length(bytes, checked_add(kHeaderSize, bytes_held, what.c_str()), h));
    std::vector<double> column_major(count);
    Reader(bytes).get(column_major.data(), count);
    // The matrix is square, so the dimension is both its row count and its column count.
    return Basis::from_columns(h.dimension, h.dimension, std::move(column_major));
}

}  // namespace morvane::packed
