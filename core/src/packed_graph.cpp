// A graph's packed form: coordinates, bond ends, site types, bond types (layout in packed.hpp).
#include <algorithm>
#include <string>
#include <utility>

#include "packed_bytes.hpp"
#include "storage.hpp"

namespace morvane::packed {

namespace {

// Bond ends take 4 bytes whenever every site index fits, whatever width the graph holds.
std::uint8_t packed_width(std::uint64_t sites) { return sites <= (std::uint64_t(1) << 32) ? 4 : 8; }

std::uint64_t payload_bytes(const Header& h) {
    const char* what = "graph payload";
    const std::uint64_t coordinates =
        checked_mul(checked_mul(h.sites, h.dimension, what), sizeof(double), what);
    const std::uint64_t ends = checked_mul(checked_mul(h.bonds, 2, what), h.width, what);
    const std::uint64_t types = checked_add(checked_mul(h.sites, h.site_types.width, what),
                                            checked_mul(h.bonds, h.bond_types.width, what), what);
    return checked_add(checked_add(kHeaderSize, coordinates, what), checked_add(ends, types, what), what);
}

// The fewest bytes that hold every type, none when they are all the same.
Types packed_types(std::span<const std::int32_t> types) {
    if (types.empty()) return {};
    const auto [low, high] = std::minmax_element(types.begin(), types.end());
    if (*low == *high) return {0, *low};
    if (*low >= INT8_MIN && *high <= INT8_MAX) return {1, 0};
    if (*low >= INT16_MIN && *high <= INT16_MAX) return {2, 0};
    return {4, 0};
}

template <class P>
void write_types_as(std::byte* out, std::span<const std::int32_t> types) {
    for (std::size_t k = 0; k < types.size(); ++k) {
        const P v = P(types[k]);
        store(out + k * sizeof(P), &v, 1);
    }
}

void write_types(std::byte* out, std::span<const std::int32_t> types, Types packed) {
    switch (packed.width) {
        case 1: write_types_as<std::int8_t>(out, types); break;
        case 2: write_types_as<std::int16_t>(out, types); break;
        case 4: store(out, types.data(), types.size()); break;
        default: break;  // the constant is in the header
    }
}

template <class P>
void read_types_as(std::int32_t* out, const std::byte* in, std::uint64_t count) {
    for (std::uint64_t k = 0; k < count; ++k) out[k] = load_one<P>(in + k * sizeof(P));
}

BigVector<std::int32_t> read_types(const std::byte* in, std::uint64_t count, Types packed) {
    BigVector<std::int32_t> types(count);
    switch (packed.width) {
        case 1: read_types_as<std::int8_t>(types.data(), in, count); break;
        case 2: read_types_as<std::int16_t>(types.data(), in, count); break;
        case 4: load(types.data(), in, count); break;
        default: std::fill(types.begin(), types.end(), packed.constant);
    }
    return types;
}

// The widths a graph payload may give, or why not.
Result<void, PayloadError> check_widths(const Header& h) {
    auto malformed = [](const std::string& what) { return PayloadError("malformed graph payload: " + what); };
    if (h.width != 4 && h.width != 8)
        return malformed("bond ends of " + std::to_string(h.width) + " bytes, expected 4 or 8");
    for (auto [types, name] : {std::pair{h.site_types, "site"}, std::pair{h.bond_types, "bond"}}) {
        if (types.width != 0 && types.width != 1 && types.width != 2 && types.width != 4)
            return malformed(std::string(name) + " types of " + std::to_string(types.width) +
                             " bytes, expected 0, 1, 2 or 4");
        if (types.width != 0 && types.constant != 0)
            return malformed(std::string("the header gives every ") + name + " the type " +
                             std::to_string(types.constant) + ", yet " + name + " types of " +
                             std::to_string(types.width) + (types.width == 1 ? " byte" : " bytes") +
                             " follow");
    }
    return {};
}

// Everything the unpacked graph will hold at index width `index`, against the storage guard.
void guard_graph(std::uint64_t d, std::uint64_t n, std::uint64_t m, std::uint64_t index) {
    const std::string described = "a graph of " + std::to_string(n) + " sites of dimension " +
                                  std::to_string(d) + " and " + std::to_string(m) + " bonds";
    const char* what = described.c_str();
    const std::uint64_t coordinate_bytes = guard_bytes(checked_mul(n, d, what), sizeof(double), what);
    const std::uint64_t site_bytes = guard_bytes(n, sizeof(std::int32_t) + index, what);  // type, offset
    const std::uint64_t per_bond = 2 * index + sizeof(std::int32_t) + 2 * 2 * index;      // ends, type, items
    const std::uint64_t bond_bytes = guard_bytes(m, per_bond, what);
    guard_total(checked_add(checked_add(coordinate_bytes, site_bytes, what), bond_bytes, what), what);
}

// The bonds as the graph holds them: ends and the count of ends at each site (at s + 1).
template <class I>
struct Bonds {
    BigVector<I> ends, degrees;
};

// The bond ends of the payload (P bytes each) at the graph's width (I), each bond checked and
// counted as it is read.
template <class P, class I>
Unpacked<Bonds<I>> read_ends(const std::byte* in, std::uint64_t m, std::uint64_t n) {
    Bonds<I> bonds{BigVector<I>(2 * m), BigVector<I>(n + 1)};
    I* out = bonds.ends.data();
    I* degree = bonds.degrees.data();
    std::fill(degree, degree + n + 1, I(0));
    for (std::uint64_t b = 0; b < m; ++b) {
        const P u = load_one<P>(in + 2 * b * sizeof(P));
        const P w = load_one<P>(in + (2 * b + 1) * sizeof(P));
        if ((u >= n) | (w >= n) | (u == w)) [[unlikely]] {
            const std::string bond = "bond " + std::to_string(b);
            if (u >= n || w >= n)
                return inconsistent(Kind::Graph, bond + " ends at site " + std::to_string(u >= n ? u : w) +
                                                     ", beyond the " + std::to_string(n) + " sites");
            return inconsistent(Kind::Graph, bond + " joins site " + std::to_string(u) + " to itself");
        }
        out[2 * b] = I(u);
        out[2 * b + 1] = I(w);
        ++degree[u + 1];
        ++degree[w + 1];
    }
    return bonds;
}

template <class I>
Unpacked<Bonds<I>> read_ends(const std::byte* in, std::uint64_t m, std::uint64_t n, std::uint8_t width) {
    if (width == 4) return read_ends<std::uint32_t, I>(in, m, n);
    return read_ends<std::uint64_t, I>(in, m, n);
}

// Bond ends held at width I, written at width P.
template <class P, class I>
void write_ends(std::byte* out, const I* ends, std::uint64_t count) {
    if constexpr (sizeof(P) == sizeof(I)) {
        store(out, ends, count);
    } else {
        for (std::uint64_t k = 0; k < count; ++k) {
            const P v = P(ends[k]);
            store(out + k * sizeof(P), &v, 1);
        }
    }
}

template <class I>
Unpacked<Graph> unpack_at(std::span<const std::byte> bytes, const Header& h) {
    const std::uint64_t d = h.dimension, n = h.sites, m = h.bonds;
    Reader in(bytes);
    const std::byte* coordinate_bytes = in.skip(n * d * sizeof(double));
    const std::byte* end_bytes = in.skip(2 * m * h.width);
    const std::byte* site_type_bytes = in.skip(n * h.site_types.width);
    const std::byte* bond_type_bytes = in.skip(m * h.bond_types.width);
    // The bonds first: a bad one refuses the payload before the other arrays are made.
    MORVANE_TRY(bonds, read_ends<I>(end_bytes, m, n, h.width));
    BigVector<std::int32_t> site_types = read_types(site_type_bytes, n, h.site_types);
    BigVector<std::int32_t> bond_types = read_types(bond_type_bytes, m, h.bond_types);
    BigVector<double> coordinates(n * d);
    load(coordinates.data(), coordinate_bytes, n * d);
    return Graph::from_counted_bonds(d, n, std::move(coordinates), std::move(site_types),
                                     std::move(bonds.ends), std::move(bonds.degrees), std::move(bond_types));
}

Header header_of(const Graph& g) {
    Header h{Kind::Graph, packed_width(g.num_sites()), g.dimension(), g.num_sites(), g.num_bonds()};
    h.site_types = packed_types(g.site_types());
    h.bond_types = packed_types(g.bond_types());
    return h;
}

}  // namespace

std::uint64_t size(const Graph& g) { return payload_bytes(header_of(g)); }

void pack(const Graph& g, std::span<std::byte> out) {
    const Header h = header_of(g);
    write_header(out, h);
    Writer put(out.subspan(kHeaderSize));
    put.put(g.coordinates().data(), g.coordinates().size());
    const std::uint64_t count = 2 * g.num_bonds();
    std::byte* ends = put.skip(count * h.width);
    g.edges().visit([&](auto* held) {
        if (h.width == 4) write_ends<std::uint32_t>(ends, held, count);
        else write_ends<std::uint64_t>(ends, held, count);
    });
    write_types(put.skip(g.num_sites() * h.site_types.width), g.site_types(), h.site_types);
    write_types(put.skip(g.num_bonds() * h.bond_types.width), g.bond_types(), h.bond_types);
}

Unpacked<Graph> unpack_graph(std::span<const std::byte> bytes) {
    MORVANE_TRY(h, read_header(bytes, Kind::Graph));
    MORVANE_TRY_STATUS(check_widths(h));
    const std::uint64_t entries = checked_mul(h.bonds, 2, "graph bonds");
    const bool narrow = fits_narrow(h.sites, entries);
    guard_graph(h.dimension, h.sites, h.bonds, narrow ? sizeof(std::uint32_t) : sizeof(std::uint64_t));
    MORVANE_TRY_STATUS(check_length(bytes, payload_bytes(h), h));
    if (narrow) return unpack_at<std::uint32_t>(bytes, h);
    return unpack_at<std::uint64_t>(bytes, h);
}

}  // namespace morvane::packed
