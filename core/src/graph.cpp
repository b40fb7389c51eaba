#include "graph.hpp"

#include <algorithm>

#include "contract.hpp"

namespace morvane {

Graph::Graph(std::uint64_t dimension) : dimension_(dimension) { offsets_.push_back(0); }

std::uint64_t Graph::add_site(std::span<const double> coordinate, std::int32_t site_type) {
    MORVANE_EXPECT(coordinate.size() == dimension_, "dimension mismatch");
    ensure_room(coordinates_, coordinate.size());
    ensure_room(site_types_, 1);
    ensure_room(offsets_, 1);
    if (!tails_.empty()) ensure_room(tails_, 1);
    coordinates_.insert(coordinates_.end(), coordinate.begin(), coordinate.end());
    site_types_.push_back(site_type);
    offsets_.push_back(offsets_.back());
    if (!tails_.empty()) tails_.emplace_back();
    return num_sites_++;
}

std::uint64_t Graph::add_bond(std::uint64_t source, std::uint64_t target, std::int32_t bond_type) {
    MORVANE_EXPECT(source < num_sites_ && target < num_sites_, "site index out of range");
    MORVANE_EXPECT(source != target, "self loop is not allowed");
    if (tails_.empty()) tails_.resize(num_sites_);
    ensure_room(edges_, 2);
    ensure_room(bond_types_, 1);
    ensure_room(tails_[source], 1);
    ensure_room(tails_[target], 1);
    std::uint64_t b = bond_types_.size();
    edges_.push_back(source);
    edges_.push_back(target);
    bond_types_.push_back(bond_type);
    tails_[source].push_back({target, b});
    tails_[target].push_back({source, b});
    return b;
}

Graph Graph::assemble(std::uint64_t dimension, std::uint64_t num_sites, BigVector<double> coordinates,
                      BigVector<std::int32_t> site_types, BigVector<std::uint64_t> edges,
                      BigVector<std::int32_t> bond_types) {
    std::uint64_t values = 0;
    MORVANE_EXPECT(!__builtin_mul_overflow(num_sites, dimension, &values) && coordinates.size() == values &&
                       site_types.size() == num_sites && edges.size() == 2 * bond_types.size(),
                   "dimension mismatch");
    for (std::size_t b = 0; b < bond_types.size(); ++b) {
        MORVANE_EXPECT(edges[2 * b] < num_sites && edges[2 * b + 1] < num_sites, "site index out of range");
        MORVANE_EXPECT(edges[2 * b] != edges[2 * b + 1], "self loop is not allowed");
    }
    Graph g(dimension);
    g.num_sites_ = num_sites;
    g.coordinates_ = std::move(coordinates);
    g.site_types_ = std::move(site_types);
    g.edges_ = std::move(edges);
    g.bond_types_ = std::move(bond_types);
    g.build_adjacency();
    return g;
}

// Counting sort of the 2·m adjacency entries by site, walking the bonds in order: each site's
// entries come out in bond order, which is the order one-by-one insertion would give.
void Graph::build_adjacency() {
    const std::uint64_t n = num_sites_;
    const std::uint64_t m = bond_types_.size();
    offsets_.resize(n + 1);
    std::fill(offsets_.begin(), offsets_.end(), 0);
    const std::uint64_t* e = edges_.data();
    std::uint64_t* off = offsets_.data();
    // off[s + 1] counts the degree of site s, then becomes the start of site s, then serves as
    // its write cursor; after the placing it holds the start of site s + 1, with no pass to shift.
    for (std::uint64_t i = 0; i < 2 * m; ++i) ++off[e[i] + 1];
    for (std::uint64_t s = 1, sum = 0; s <= n; ++s) {
        std::uint64_t degree = off[s];
        off[s] = sum;
        sum += degree;
    }
    adjacency_.resize(2 * m);
    Entry* adj = adjacency_.data();
    for (std::uint64_t b = 0; b < m; ++b) {
        std::uint64_t u = e[2 * b], w = e[2 * b + 1];
        adj[off[u + 1]++] = {w, b};
        adj[off[w + 1]++] = {u, b};
    }
}

Graph Graph::fully_connected(std::uint64_t n) {
    std::uint64_t pairs = n < 2 ? 0 : checked_mul(n, n - 1, "fully connected graph bonds") / 2;
    // Bonds (edges, types, two adjacency entries) and sites (types, offsets) exist together.
    std::uint64_t per_bond = 2 * sizeof(std::uint64_t) + sizeof(std::int32_t) + 2 * sizeof(Entry);
    std::uint64_t bond_bytes = guard_bytes(pairs, per_bond, "fully connected graph bonds");
    std::uint64_t site_bytes = guard_bytes(n, sizeof(std::int32_t) + sizeof(std::uint64_t), "graph sites");
    guard_total(checked_add(bond_bytes, site_bytes, "fully connected graph"), "fully connected graph");

    Graph g(0);
    g.num_sites_ = n;
    g.site_types_.resize(n);
    std::fill(g.site_types_.begin(), g.site_types_.end(), 0);
    g.edges_.resize(2 * pairs);
    g.bond_types_.resize(pairs);
    std::fill(g.bond_types_.begin(), g.bond_types_.end(), 0);
    std::uint64_t* e = g.edges_.data();
    for (std::uint64_t j = 0, b = 0; j + 1 < n; ++j)
        for (std::uint64_t k = j + 1; k < n; ++k, ++b) {
            e[2 * b] = j;
            e[2 * b + 1] = k;
        }
    // Site j lists its lower neighbours first (their bonds are older), then the higher ones.
    g.offsets_.resize(n + 1);
    g.adjacency_.resize(2 * pairs);
    Entry* adj = g.adjacency_.data();
    for (std::uint64_t j = 0; j <= n; ++j) g.offsets_[j] = j * (n ? n - 1 : 0);
    for (std::uint64_t j = 0; j < n; ++j) {
        Entry* out = adj + j * (n - 1);
        for (std::uint64_t i = 0; i < j; ++i)  // bond (i, j)
            *out++ = {i, i * n - i * (i + 1) / 2 + (j - i - 1)};
        std::uint64_t base = j * n - j * (j + 1) / 2 - j - 1;  // bond (j, k) = base + k
        for (std::uint64_t k = j + 1; k < n; ++k) *out++ = {k, base + k};
    }
    return g;
}

std::int32_t Graph::site_type(std::uint64_t site) const {
    MORVANE_EXPECT(site < num_sites_, "site index out of range");
    return site_types_[site];
}

std::span<const double> Graph::coordinate(std::uint64_t site) const {
    MORVANE_EXPECT(site < num_sites_, "site index out of range");
    return {coordinates_.data() + site * dimension_, dimension_};
}

std::uint64_t Graph::num_neighbors_slow(std::uint64_t site) const {
    MORVANE_EXPECT(site < num_sites_, "site index out of range");
    std::uint64_t n = offsets_[site + 1] - offsets_[site];
    if (site < tails_.size()) n += tails_[site].size();
    return n;
}

const Graph::Entry& Graph::entry_slow(std::uint64_t site, std::uint64_t k) const {
    MORVANE_EXPECT(site < num_sites_, "site index out of range");
    std::uint64_t begin = offsets_[site], packed = offsets_[site + 1] - begin;
    if (k < packed) return adjacency_[begin + k];
    k -= packed;
    MORVANE_EXPECT(site < tails_.size() && k < tails_[site].size(), "neighbor index out of range");
    return tails_[site][k];
}

std::uint64_t Graph::source(std::uint64_t bond) const {
    MORVANE_EXPECT(bond < num_bonds(), "bond index out of range");
    return edges_[2 * bond];
}

std::uint64_t Graph::target(std::uint64_t bond) const {
    MORVANE_EXPECT(bond < num_bonds(), "bond index out of range");
    return edges_[2 * bond + 1];
}

std::int32_t Graph::bond_type(std::uint64_t bond) const {
    MORVANE_EXPECT(bond < num_bonds(), "bond index out of range");
    return bond_types_[bond];
}

}  // namespace morvane
