// A graph's packed form: coordinates, bond ends, site degrees, site types, bond types (layout in
// packed.hpp).
#include <algorithm>
#include <string>
#include <utility>

#include "adjacency.hpp"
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
    const std::uint64_t per_site = checked_add(h.degree_width, h.site_types.width, what);
    const std::uint64_t types = checked_add(checked_mul(h.sites, per_site, what),
                                            checked_mul(h.bonds, h.bond_types.width, what), what);
    return checked_add(checked_add(kHeaderSize, coordinates, what), checked_add(ends, types, what), what);
}

// The fewest bytes, 1, 2, 4 or 8, that hold `value`.
std::uint8_t unsigned_width(std::uint64_t value) {
    if (value <= UINT8_MAX) return 1;
    if (value <= UINT16_MAX) return 2;
    if (value <= UINT32_MAX) return 4;
    return 8;
}

// Calls f with the unsigned type of `width` bytes (one of 1, 2, 4, 8).
template <class F>
decltype(auto) with_unsigned(std::uint8_t width, F&& f) {
    switch (width) {
        case 1: return f(std::uint8_t());
        case 2: return f(std::uint16_t());
        case 4: return f(std::uint32_t());
        default: return f(std::uint64_t());
    }
}

// The fewest bytes that hold every type, none when they are all the same. Plain minimum and
// maximum, which vectorise where minmax_element's positions would not.
Types packed_types(std::span<const std::int32_t> types) {
    if (types.empty()) return {};
    std::int32_t low = types[0], high = types[0];
    for (std::int32_t t : types) {
        low = std::min(low, t);
        high = std::max(high, t);
    }
    if (low == high) return {0, low};
    if (low >= INT8_MIN && high <= INT8_MAX) return {1, 0};
    if (low >= INT16_MIN && high <= INT16_MAX) return {2, 0};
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
    const std::uint8_t dw = h.degree_width;
    if (dw != 1 && dw != 2 && dw != 4 && dw != 8)
        return malformed("site degrees of " + std::to_string(dw) + " bytes, expected 1, 2, 4 or 8");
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

// The first bad bond, or the first site whose packed degree is not the number of its bond ends:
// the slow path, after the placing found that something does not add up. `counts` is room for n
// counts (the offsets, of no further use then).
template <class P, class D, class I>
PayloadError bond_or_degree_fault(const std::byte* ends, const std::byte* degrees, std::uint64_t m,
                                  std::uint64_t n, I* counts) {
    std::fill(counts, counts + n, I(0));
    for (std::uint64_t b = 0; b < m; ++b) {
        const P u = load_one<P>(ends + 2 * b * sizeof(P));
        const P w = load_one<P>(ends + (2 * b + 1) * sizeof(P));
        if (u >= n || w >= n)
            return inconsistent(Kind::Graph, "bond " + std::to_string(b) + " ends at site " +
                                                 std::to_string(u >= n ? u : w) + ", beyond the " +
                                                 std::to_string(n) + " sites");
        if (u == w)
            return inconsistent(
                Kind::Graph, "bond " + std::to_string(b) + " joins site " + std::to_string(u) + " to itself");
        ++counts[u], ++counts[w];  // at most 2m, which the width holds
    }
    for (std::uint64_t s = 0; s < n; ++s) {
        const D degree = load_one<D>(degrees + s * sizeof(D));
        if (degree != counts[s])
            return inconsistent(Kind::Graph, "site " + std::to_string(s) + " has degree " +
                                                 std::to_string(counts[s]) + " by its bonds, " +
                                                 std::to_string(degree) + " by the packed degrees");
    }
    return inconsistent(Kind::Graph, "the site degrees do not match the bonds");  // not reached
}

// The index arrays from the packed bonds (P bytes per end) and degrees (D bytes each), at the
// graph's width I: the starts from the degrees, then each bond checked, copied and placed in
// one pass, then every site checked to end where the next begins. Degrees that do not match the
// bonds never write out of range: the builder refuses a cursor past the end, and any other
// mismatch leaves a site's cursor short of or past its end.
template <class P, class D, class I>
Unpacked<IndexArrays<I>> read_bonds(const std::byte* ends, const std::byte* degrees, std::uint64_t m,
                                    std::uint64_t n) {
    IndexArrays<I> a{BigVector<I>(2 * m), BigVector<I>(n + 1), BigVector<Adjacent<I>>(2 * m)};
    I* off = a.offsets.data();
    std::uint64_t total = 0;
    for (std::uint64_t s = 0; s < n; ++s) {
        const D degree = load_one<D>(degrees + s * sizeof(D));
        if (degree > 2 * m - total)
            return inconsistent(Kind::Graph, "the site degrees add up to more than the " +
                                                 std::to_string(2 * m) + " ends of the " + std::to_string(m) +
                                                 " bonds");
        total += degree;
        off[s + 1] = I(degree);
    }
    if (total != 2 * m)
        return inconsistent(Kind::Graph, "the site degrees add up to " + std::to_string(total) + ", the " +
                                             std::to_string(m) + " bonds have " + std::to_string(2 * m) +
                                             " ends");
    AdjacencyBuilder<I> builder(n, 2 * m, off, a.adjacency.data());
    builder.degrees_to_starts();
    I* out = a.edges.data();
    for (std::uint64_t b = 0; b < m; ++b) {
        const P u = load_one<P>(ends + 2 * b * sizeof(P));
        const P w = load_one<P>(ends + (2 * b + 1) * sizeof(P));
        if ((u >= n) | (w >= n) | (u == w)) [[unlikely]]
            return bond_or_degree_fault<P, D>(ends, degrees, m, n, off);
        out[2 * b] = I(u);
        out[2 * b + 1] = I(w);
        if (!builder.try_place(u, w, b)) [[unlikely]]
            return bond_or_degree_fault<P, D>(ends, degrees, m, n, off);
    }
    // off[s + 1] is now where site s's items end, which must be where site s + 1's begin.
    std::uint64_t end = 0;
    for (std::uint64_t s = 0; s < n; ++s) {
        end += load_one<D>(degrees + s * sizeof(D));
        if (off[s + 1] != end) [[unlikely]]
            return bond_or_degree_fault<P, D>(ends, degrees, m, n, off);
    }
    return a;
}

template <class I>
Unpacked<IndexArrays<I>> read_bonds(const std::byte* ends, const std::byte* degrees, const Header& h) {
    return with_unsigned(h.degree_width, [&](auto degree) {
        using D = decltype(degree);
        if (h.width == 4) return read_bonds<std::uint32_t, D, I>(ends, degrees, h.bonds, h.sites);
        return read_bonds<std::uint64_t, D, I>(ends, degrees, h.bonds, h.sites);
    });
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
    const std::byte* degree_bytes = in.skip(n * h.degree_width);
    const std::byte* site_type_bytes = in.skip(n * h.site_types.width);
    const std::byte* bond_type_bytes = in.skip(m * h.bond_types.width);
    // The bonds first: a bad one refuses the payload before the other arrays are made.
    MORVANE_TRY(indices, read_bonds<I>(end_bytes, degree_bytes, h));
    BigVector<std::int32_t> site_types = read_types(site_type_bytes, n, h.site_types);
    BigVector<std::int32_t> bond_types = read_types(bond_type_bytes, m, h.bond_types);
    BigVector<double> coordinates(n * d);
    load(coordinates.data(), coordinate_bytes, n * d);
    return Graph::from_index_arrays(d, n, std::move(coordinates), std::move(site_types), std::move(indices),
                                    std::move(bond_types));
}

std::uint64_t max_degree(const Graph& g) {
    std::uint64_t most = 0;
    for (std::uint64_t s = 0; s < g.num_sites(); ++s) most = std::max(most, g.num_neighbors(s));
    return most;
}

Header header_of(const Graph& g) {
    Header h{.kind = Kind::Graph,
             .width = packed_width(g.num_sites()),
             .dimension = g.dimension(),
             .sites = g.num_sites(),
             .bonds = g.num_bonds()};
    h.site_types = packed_types(g.site_types());
    h.bond_types = packed_types(g.bond_types());
    h.degree_width = unsigned_width(max_degree(g));
    return h;
}

template <class D>
void write_degrees(std::byte* out, const Graph& g) {
    for (std::uint64_t s = 0; s < g.num_sites(); ++s) {
        const D degree = D(g.num_neighbors(s));
        store(out + s * sizeof(D), &degree, 1);
    }
}

}  // namespace

template <>
Packing<Graph>::Packing(const Graph& g) : value_(g), header_(header_of(g)), size_(payload_bytes(header_)) {}

template <>
void Packing<Graph>::write(std::span<std::byte> out) const {
    const Graph& g = value_;
    const Header& h = header_;
    write_header(out, h);
    Writer put(out.subspan(kHeaderSize));
    put.put(g.coordinates().data(), g.coordinates().size());
    const std::uint64_t count = 2 * g.num_bonds();
    std::byte* ends = put.skip(count * h.width);
    g.edges().visit([&](auto* held) {
        if (h.width == 4) write_ends<std::uint32_t>(ends, held, count);
        else write_ends<std::uint64_t>(ends, held, count);
    });
    std::byte* degrees = put.skip(g.num_sites() * h.degree_width);
    with_unsigned(h.degree_width, [&](auto degree) { write_degrees<decltype(degree)>(degrees, g); });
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
