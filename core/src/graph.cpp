/*
 * Implements the graph's builders and queries. The bulk builders (assemble, from_index_arrays,
 * fully_connected) check their input and choose 32- or 64-bit index arrays. They fill offsets and
 * adjacency through AdjacencyBuilder, then hand all arrays to the private constructor. add_site
 * and add_bond later grow the arrays one item at a time: indices are widened first when
 * fits_narrow refuses the new site count, and new bonds go to per-site tails. Queries read the
 * packed items first and fall back to the tails, and every public accessor checks its index.
 */
#include "graph.hpp"

#include <algorithm>

#include "adjacency.hpp"
#include "contract.hpp"

namespace morvane {

// The range check runs first, so a self loop on an out-of-range site is reported as out of range.
void check_bond(std::uint64_t source, std::uint64_t target, std::uint64_t num_sites) {
    MORVANE_EXPECT(source < num_sites && target < num_sites, "site index out of range");
    MORVANE_EXPECT(source != target, "self loop is not allowed");
}

// An empty graph starts narrow with the single offset 0. Offsets therefore always hold num_sites +
// 1 values, and packed_degree works from the first site on.
Graph::Graph(std::uint64_t dimension) : dimension_(dimension) { narrow_arrays_.offsets.push_back(0); }

template <class I>
Graph::Graph(std::uint64_t dimension, std::uint64_t num_sites, BigVector<double> coordinates,
             BigVector<std::int32_t> site_types, IndexArrays<I> indices, BigVector<std::int32_t> bond_types)
    : dimension_(dimension),
      num_sites_(num_sites),
      coordinates_(std::move(coordinates)),
      site_types_(std::move(site_types)),
      bond_types_(std::move(bond_types)),
      wide_(sizeof(I) == sizeof(std::uint64_t)) {
    // The width is fixed by I, so wide_ and the array the data moves into always agree.
    if constexpr (sizeof(I) == sizeof(std::uint64_t)) {
        wide_arrays_ = std::move(indices);
    } else {
        narrow_arrays_ = std::move(indices);
    }
}

// The template is defined in this file, so both widths are instantiated here for the builders that
// call it.
template Graph::Graph(std::uint64_t, std::uint64_t, BigVector<double>, BigVector<std::int32_t>,
                      IndexArrays<std::uint32_t>, BigVector<std::int32_t>);
template Graph::Graph(std::uint64_t, std::uint64_t, BigVector<double>, BigVector<std::int32_t>,
                      IndexArrays<std::uint64_t>, BigVector<std::int32_t>);

// The 64-bit copies are built completely before anything is assigned. A failed allocation
// therefore leaves the narrow arrays and wide_ untouched. Offsets get room for extra_sites more
// values, and edges keep the capacity they had.
void Graph::widen(std::size_t extra_sites) {
    const IndexArrays<std::uint32_t>& from = narrow_arrays_;
    IndexArrays<std::uint64_t> to;
    to.edges.reserve(from.edges.capacity());
    to.edges.assign(from.edges.begin(), from.edges.end());
    to.offsets.reserve(from.offsets.size() + extra_sites);
    to.offsets.assign(from.offsets.begin(), from.offsets.end());
    to.adjacency.resize(from.adjacency.size());
    std::transform(from.adjacency.begin(), from.adjacency.end(), to.adjacency.begin(),
                   [](Adjacent<std::uint32_t> a) { return Adjacent<std::uint64_t>{a.neighbor, a.bond}; });
    // Nothing below throws.
    wide_arrays_ = std::move(to);
    narrow_arrays_ = {};
    wide_ = true;
}

std::uint64_t Graph::add_site(std::span<const double> coordinate, std::int32_t site_type) {
    MORVANE_EXPECT(coordinate.size() == dimension_, "dimension mismatch");
    // The new site's index must fit the width; widening first keeps the appends below simple.
    if (!wide_ && !fits_narrow(num_sites_ + 1, 0)) widen(1);
    // Every reservation comes before the first append, so a failure while reserving leaves all
    // arrays at their old lengths.
    ensure_room(coordinates_, coordinate.size());
    ensure_room(site_types_, 1);
    with_indices([](auto& a) { ensure_room(a.offsets, 1); });
    if (!tails_.empty()) ensure_room(tails_, 1);
    coordinates_.insert(coordinates_.end(), coordinate.begin(), coordinate.end());
    site_types_.push_back(site_type);
    // The new site's offset repeats the last one, which gives it zero packed items. Its bonds can
    // only arrive later, through the tails.
    with_indices([](auto& a) { a.offsets.push_back(a.offsets.back()); });
    // Tails are extended only once they exist. Otherwise add_bond sizes them to the site count
    // when the first bond arrives.
    if (!tails_.empty()) tails_.emplace_back();
    return num_sites_++;
}

// Bonds added here go to the tails, which hold 64-bit items, and to the edges, which hold site
// indices only: those are below the site count, so no bond added here can outgrow the width.
std::uint64_t Graph::add_bond(std::uint64_t source, std::uint64_t target, std::int32_t bond_type) {
    check_bond(source, target, num_sites_);
    // Tails are allocated lazily, one list per site, on the first bond added after the bulk build.
    if (tails_.empty()) tails_.resize(num_sites_);
    with_indices([](auto& a) { ensure_room(a.edges, 2); });
    ensure_room(bond_types_, 1);
    ensure_room(tails_[source], 1);
    ensure_room(tails_[target], 1);
    // The bond count before the append is the new bond's index.
    const std::uint64_t b = bond_types_.size();
    with_indices([&](auto& a) {
        using I = typename std::remove_reference_t<decltype(a)>::Index;
        a.edges.push_back(I(source));
        a.edges.push_back(I(target));
    });
    bond_types_.push_back(bond_type);
    // Both ends get an item, so each site reads its packed items and then its tail items, in bond
    // order.
    tails_[source].push_back({target, b});
    tails_[target].push_back({source, b});
    return b;
}

namespace {

// Offsets and adjacency for the given edges, by counting degrees and placing bonds in order.
template <class I>
IndexArrays<I> index_arrays(std::uint64_t num_sites, BigVector<I> edges) {
    // Example: 3 sites, bonds (0,1) and (1,2). The counted degrees 1, 2, 1 become offsets
    // [0,0,1,3]. Placing moves each cursor forward and leaves [0,1,3,4]; site 1 holds items 1 and
    // 2.
    const std::uint64_t m = edges.size() / 2;
    IndexArrays<I> a{std::move(edges), BigVector<I>(num_sites + 1), BigVector<Adjacent<I>>(2 * m)};
    AdjacencyBuilder<I> builder(num_sites, 2 * m, a.offsets.data(), a.adjacency.data());
    const I* e = a.edges.data();
    builder.clear_degrees();
    for (std::uint64_t b = 0; b < m; ++b) builder.count(e[2 * b], e[2 * b + 1]);
    builder.degrees_to_starts();
    for (std::uint64_t b = 0; b < m; ++b) builder.place(e[2 * b], e[2 * b + 1], b);
    builder.finish();
    return a;
}

}  // namespace

Graph Graph::assemble(std::uint64_t dimension, std::uint64_t num_sites, BigVector<double> coordinates,
                      BigVector<std::int32_t> site_types, IndexList edges,
                      BigVector<std::int32_t> bond_types) {
    // Besides the sizes, every bond is checked before any array is built.
    std::uint64_t values = 0;
    MORVANE_EXPECT(!__builtin_mul_overflow(num_sites, dimension, &values) && coordinates.size() == values &&
                       site_types.size() == num_sites && edges.size() == 2 * bond_types.size(),
                   "dimension mismatch");
    for (std::size_t b = 0; b < bond_types.size(); ++b) check_bond(edges[2 * b], edges[2 * b + 1], num_sites);
    const std::uint64_t entries = 2 * std::uint64_t(bond_types.size());
    // Every end is below num_sites, so below the limit the list is still narrow.
    return at_index_width(fits_narrow(num_sites, entries) && !edges.wide(), [&](auto index) {
        auto indices = index_arrays(num_sites, std::move(edges).take<decltype(index)>());
        return Graph(dimension, num_sites, std::move(coordinates), std::move(site_types), std::move(indices),
                     std::move(bond_types));
    });
}

template <class I>
Graph Graph::from_index_arrays(std::uint64_t dimension, std::uint64_t num_sites,
                               BigVector<double> coordinates, BigVector<std::int32_t> site_types,
                               IndexArrays<I> indices, BigVector<std::int32_t> bond_types) {
    const std::uint64_t m = bond_types.size();
    std::uint64_t values = 0;
    // offsets[0] = 0, offsets[num_sites] = 2m and never-decreasing values keep every site's range
    // inside the adjacency. The items themselves are not checked here.
    MORVANE_EXPECT(!__builtin_mul_overflow(num_sites, dimension, &values) && coordinates.size() == values &&
                       site_types.size() == num_sites && indices.edges.size() == 2 * m &&
                       indices.adjacency.size() == 2 * m && indices.offsets.size() == num_sites + 1 &&
                       indices.offsets[0] == 0 && indices.offsets[num_sites] == 2 * m,
                   "dimension mismatch");
    // Offsets that never decrease keep every site's items inside the adjacency array.
    MORVANE_EXPECT(std::is_sorted(indices.offsets.begin(), indices.offsets.end()), "adjacency count");
    // A 32-bit array is accepted only when fits_narrow allows these counts.
    MORVANE_EXPECT(sizeof(I) == sizeof(std::uint64_t) || fits_narrow(num_sites, 2 * m), "index width");
    return Graph(dimension, num_sites, std::move(coordinates), std::move(site_types), std::move(indices),
                 std::move(bond_types));
}

template Graph Graph::from_index_arrays(std::uint64_t, std::uint64_t, BigVector<double>,
                                        BigVector<std::int32_t>, IndexArrays<std::uint32_t>,
                                        BigVector<std::int32_t>);
template Graph Graph::from_index_arrays(std::uint64_t, std::uint64_t, BigVector<double>,
                                        BigVector<std::int32_t>, IndexArrays<std::uint64_t>,
                                        BigVector<std::int32_t>);

namespace {

// Bond (j, k), j < k, of the complete graph on n sites has index j·n − j·(j+1)/2 + (k − j − 1):
// the bonds come in lexicographic order of the pair. Site j lists its lower neighbours first
// (their bonds are older), then the higher ones, n − 1 items in all, written site by site.
template <class I>
IndexArrays<I> complete_index_arrays(std::uint64_t n, std::uint64_t pairs) {
    // Edges are written in lexicographic pair order, and that order is the bond numbering.
    IndexArrays<I> a{BigVector<I>(2 * pairs), BigVector<I>(n + 1), BigVector<Adjacent<I>>(2 * pairs)};
    I* e = a.edges.data();
    for (std::uint64_t j = 0, b = 0; j + 1 < n; ++j)
        for (std::uint64_t k = j + 1; k < n; ++k, ++b) {
            e[2 * b] = I(j);
            e[2 * b + 1] = I(k);
        }
    AdjacencyBuilder<I> builder(n, 2 * pairs, a.offsets.data(), a.adjacency.data());
    const std::uint64_t degree = n - 1;
    // Example with n = 4: site 2 gets lower bonds 1 and 3, then first = 5 for (2,3). This matches
    // the numbering (0,1)=0 … (2,3)=5.
    for (std::uint64_t j = 0, first = 0; j < n; ++j) {  // first: bond (j, j + 1)
        // One cell of one site with n − 1 items. The builder records the site's start and checks
        // the room it needs.
        Adjacent<I>* items = builder.next_cells(1, 1, &degree);
        // Bond (i, j) for i = 0, 1, ...: each is n − i − 2 after the one before.
        for (std::uint64_t i = 0, b = j - 1; i < j; b += n - i - 2, ++i) items[i] = {I(i), I(b)};
        // The lower neighbours fill positions 0 … j−1, so the higher neighbour k goes to position
        // k − 1.
        for (std::uint64_t k = j + 1; k < n; ++k) items[k - 1] = {I(k), I(first + (k - j - 1))};
        first += n - j - 1;
    }
    builder.finish();
    return a;
}

}  // namespace

Graph Graph::fully_connected(std::uint64_t n) {
    // n(n−1)/2 is computed with overflow checks. Fewer than two sites give no bonds.
    const std::uint64_t pairs = n < 2 ? 0 : checked_mul(n, n - 1, "fully connected graph bonds") / 2;
    const std::uint64_t entries = checked_mul(pairs, 2, "fully connected graph bonds");
    const bool narrow = fits_narrow(n, entries);
    const std::uint64_t index = narrow ? sizeof(std::uint32_t) : sizeof(std::uint64_t);
    // Bonds (ends, types, two adjacency items) and sites (types, offsets) exist together.
    const std::uint64_t per_bond = 2 * index + sizeof(std::int32_t) + 2 * 2 * index;
    const std::uint64_t bond_bytes = guard_bytes(pairs, per_bond, "fully connected graph bonds");
    const std::uint64_t site_bytes = guard_bytes(n, sizeof(std::int32_t) + index, "graph sites");
    // The total is guarded before any array is allocated.
    guard_total(checked_add(bond_bytes, site_bytes, "fully connected graph"), "fully connected graph");

    BigVector<std::int32_t> site_types(n), bond_types(pairs);
    std::fill(site_types.begin(), site_types.end(), 0);
    std::fill(bond_types.begin(), bond_types.end(), 0);
    return at_index_width(narrow, [&](auto index) {
        // Dimension 0, so there are no coordinates, and every site and bond type is 0.
        return Graph(0, n, {}, std::move(site_types), complete_index_arrays<decltype(index)>(n, pairs),
                     std::move(bond_types));
    });
}

std::int32_t Graph::site_type(std::uint64_t site) const {
    MORVANE_EXPECT(site < num_sites_, "site index out of range");
    return site_types_[site];
}

std::span<const double> Graph::coordinate(std::uint64_t site) const {
    MORVANE_EXPECT(site < num_sites_, "site index out of range");
    // Each site has dimension_ values starting at site·dimension_. Dimension 0 gives an empty
    // span.
    return {coordinates_.data() + site * dimension_, dimension_};
}

std::uint64_t Graph::num_neighbors_slow(std::uint64_t site) const {
    MORVANE_EXPECT(site < num_sites_, "site index out of range");
    std::uint64_t n = packed_degree(site);
    // The site may lie beyond the tails, which stay empty until the first bond is added.
    if (site < tails_.size()) n += tails_[site].size();
    return n;
}

// Reached when item finds the site out of range or k beyond the packed items. Example: 3 packed
// items and 2 tail items, k = 4 reads tail item 1.
Adjacent<std::uint64_t> Graph::item_slow(std::uint64_t site, std::uint64_t k) const {
    MORVANE_EXPECT(site < num_sites_, "site index out of range");
    const std::uint64_t packed = packed_degree(site);
    if (k < packed) return item(site, k);
    k -= packed;
    MORVANE_EXPECT(site < tails_.size() && k < tails_[site].size(), "neighbor index out of range");
    return tails_[site][k];
}

std::uint64_t Graph::source(std::uint64_t bond) const {
    MORVANE_EXPECT(bond < num_bonds(), "bond index out of range");
    return edges()[2 * bond];
}

std::uint64_t Graph::target(std::uint64_t bond) const {
    MORVANE_EXPECT(bond < num_bonds(), "bond index out of range");
    return edges()[2 * bond + 1];
}

std::int32_t Graph::bond_type(std::uint64_t bond) const {
    MORVANE_EXPECT(bond < num_bonds(), "bond index out of range");
    return bond_types_[bond];
}

}  // namespace morvane
