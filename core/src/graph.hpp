// The lattice graph: sites as flat parallel arrays, bonds as flat arrays, and the adjacency in
// compressed form (per-site offsets into one array of (neighbour, bond) items), with every index
// held in 32 bits while the counts allow (indices.hpp). Graphs built in bulk get only the
// compressed form; bonds added one at a time afterwards go to per-site tail lists, which only
// sites gaining such bonds ever allocate. Neighbours read in bond insertion order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "indices.hpp"
#include "storage.hpp"

namespace morvane {

class Basis;
class Unitcell;

enum class Boundary : std::uint8_t { Open = 0, Periodic = 1 };

// Checks of a bond against a graph of `num_sites` sites, shared by the graph and the document
// reader: "site index out of range", then "self loop is not allowed".
void check_bond(std::uint64_t source, std::uint64_t target, std::uint64_t num_sites);

class Graph {
    // Calls f with the index arrays in use (narrow_arrays_ or wide_arrays_), for the code that
    // is the same at either width.
    template <class F>
    decltype(auto) with_indices(F&& f) {
        return wide_ ? f(wide_arrays_) : f(narrow_arrays_);
    }
    template <class F>
    decltype(auto) with_indices(F&& f) const {
        return wide_ ? f(wide_arrays_) : f(narrow_arrays_);
    }

public:
    explicit Graph(std::uint64_t dimension);

    // A graph from whole arrays: `coordinates` holds `dimension` values per site (site-major),
    // `edges` two site indices per bond. The adjacency is built in one pass, in bond order, with
    // the same checks and the same per-site order as adding the bonds one by one.
    static Graph assemble(std::uint64_t dimension, std::uint64_t num_sites, BigVector<double> coordinates,
                          BigVector<std::int32_t> site_types, IndexList edges,
                          BigVector<std::int32_t> bond_types);

    // A graph from finished index arrays, for a builder outside this class that fills them with
    // AdjacencyBuilder from bonds it checked (the packed-form reader): offsets, then each site's
    // items in bond order, at the width the graph holds them (32 bits only while
    // fits_narrow(num_sites, 2 * bonds)). Sizes and offsets are checked here (from 0 up to the
    // item count, never decreasing), so no query reads beyond the arrays; the items are the
    // builder's.
    template <class I>
    static Graph from_index_arrays(std::uint64_t dimension, std::uint64_t num_sites,
                                   BigVector<double> coordinates, BigVector<std::int32_t> site_types,
                                   IndexArrays<I> indices, BigVector<std::int32_t> bond_types);

    static Graph fully_connected(std::uint64_t num_sites);
    static Graph from_basis_unitcell_extent(const Basis& basis, const Unitcell& unitcell,
                                            std::span<const std::int64_t> extent,
                                            std::span<const Boundary> boundary);
    static Graph from_basis_unitcell_length(const Basis& basis, const Unitcell& unitcell, std::int64_t length,
                                            Boundary boundary);
    static Graph simple(std::uint64_t dimension, std::int64_t length);

    std::uint64_t add_site(std::span<const double> coordinate, std::int32_t site_type);
    std::uint64_t add_bond(std::uint64_t source, std::uint64_t target, std::int32_t bond_type);

    std::uint64_t dimension() const { return dimension_; }
    std::uint64_t num_sites() const { return num_sites_; }
    std::uint64_t num_bonds() const { return bond_types_.size(); }

    std::int32_t site_type(std::uint64_t site) const;
    std::span<const double> coordinate(std::uint64_t site) const;
    std::uint64_t num_neighbors(std::uint64_t site) const {
        if (site < num_sites_ && tails_.empty()) return packed_degree(site);
        return num_neighbors_slow(site);
    }
    std::uint64_t neighbor(std::uint64_t site, std::uint64_t k) const { return item(site, k).neighbor; }
    std::uint64_t neighbor_bond(std::uint64_t site, std::uint64_t k) const { return item(site, k).bond; }
    std::uint64_t source(std::uint64_t bond) const;
    std::uint64_t target(std::uint64_t bond) const;
    std::int32_t bond_type(std::uint64_t bond) const;

    // Whole arrays in index order, for the bulk exports and the writer.
    std::span<const double> coordinates() const { return {coordinates_.data(), coordinates_.size()}; }
    std::span<const std::int32_t> site_types() const { return {site_types_.data(), site_types_.size()}; }
    IndexView edges() const {
        return with_indices([](const auto& a) { return IndexView(a.edges.data(), a.edges.size()); });
    }
    std::span<const std::int32_t> bond_types() const { return {bond_types_.data(), bond_types_.size()}; }

private:
    // The one private constructor: every builder hands over its finished arrays.
    template <class I>
    Graph(std::uint64_t dimension, std::uint64_t num_sites, BigVector<double> coordinates,
          BigVector<std::int32_t> site_types, IndexArrays<I> indices, BigVector<std::int32_t> bond_types);

    // Items of a site in the packed adjacency; the site below num_sites_.
    std::uint64_t packed_degree(std::uint64_t site) const {
        return with_indices(
            [site](const auto& a) -> std::uint64_t { return a.offsets[site + 1] - a.offsets[site]; });
    }
    // The packed items inline; sites with late bonds and failed checks out of line.
    Adjacent<std::uint64_t> item(std::uint64_t site, std::uint64_t k) const {
        Adjacent<std::uint64_t> found{};
        const bool packed = site < num_sites_ && with_indices([&](const auto& a) {
                                const std::uint64_t begin = a.offsets[site];
                                if (k >= a.offsets[site + 1] - begin) return false;
                                found = {a.adjacency[begin + k].neighbor, a.adjacency[begin + k].bond};
                                return true;
                            });
        return packed ? found : item_slow(site, k);
    }
    Adjacent<std::uint64_t> item_slow(std::uint64_t site, std::uint64_t k) const;
    std::uint64_t num_neighbors_slow(std::uint64_t site) const;
    // Moves every index array to 64 bits, with room for `extra_sites` more offsets; on failure
    // (MemoryError) the graph is as it was.
    void widen(std::size_t extra_sites);

    std::uint64_t dimension_;
    std::uint64_t num_sites_ = 0;
    BigVector<double> coordinates_;
    BigVector<std::int32_t> site_types_;
    BigVector<std::int32_t> bond_types_;
    bool wide_ = false;
    IndexArrays<std::uint32_t> narrow_arrays_;  // in use while !wide_
    IndexArrays<std::uint64_t> wide_arrays_;    // in use once wide_
    // Bonds added one at a time after the bulk build; empty until the first. Always 64-bit:
    // they hold bond indices, which add_bond can take past the narrow limit without widening.
    std::vector<std::vector<Adjacent<std::uint64_t>>> tails_;
};

}  // namespace morvane
