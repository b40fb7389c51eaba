// The lattice graph: sites as flat parallel arrays, bonds as flat arrays, and the adjacency in
// compressed form (per-site offsets into one array of (neighbour, bond) entries). Graphs built in
// bulk get only the compressed form; bonds added one at a time afterwards go to per-site tail
// lists, which only sites gaining such bonds ever allocate. Neighbours read in bond insertion order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "storage.hpp"

namespace morvane {

class Basis;
class Unitcell;

enum class Boundary : std::uint8_t { Open = 0, Periodic = 1 };

class Graph {
public:
    struct Entry {
        std::uint64_t neighbor;
        std::uint64_t bond;
    };

    explicit Graph(std::uint64_t dimension);

    // A graph from whole arrays: `coordinates` holds `dimension` values per site (site-major),
    // `edges` two site indices per bond. The adjacency is built in one pass, in bond order, with
    // the same checks and the same per-site order as adding the bonds one by one.
    static Graph assemble(std::uint64_t dimension, std::uint64_t num_sites, BigVector<double> coordinates,
                          BigVector<std::int32_t> site_types, BigVector<std::uint64_t> edges,
                          BigVector<std::int32_t> bond_types);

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
        if (site < num_sites_ && tails_.empty()) return offsets_[site + 1] - offsets_[site];
        return num_neighbors_slow(site);
    }
    std::uint64_t neighbor(std::uint64_t site, std::uint64_t k) const { return entry(site, k).neighbor; }
    std::uint64_t neighbor_bond(std::uint64_t site, std::uint64_t k) const { return entry(site, k).bond; }
    std::uint64_t source(std::uint64_t bond) const;
    std::uint64_t target(std::uint64_t bond) const;
    std::int32_t bond_type(std::uint64_t bond) const;

    // Whole arrays in index order, for the bulk exports and the writer.
    std::span<const double> coordinates() const { return {coordinates_.data(), coordinates_.size()}; }
    std::span<const std::int32_t> site_types() const { return {site_types_.data(), site_types_.size()}; }
    std::span<const std::uint64_t> edges() const { return {edges_.data(), edges_.size()}; }
    std::span<const std::int32_t> bond_types() const { return {bond_types_.data(), bond_types_.size()}; }

private:
    // The packed entries inline; sites with late bonds and failed checks out of line.
    const Entry& entry(std::uint64_t site, std::uint64_t k) const {
        if (site < num_sites_) {
            const std::uint64_t begin = offsets_[site];
            if (k < offsets_[site + 1] - begin) return adjacency_[begin + k];
        }
        return entry_slow(site, k);
    }
    const Entry& entry_slow(std::uint64_t site, std::uint64_t k) const;
    std::uint64_t num_neighbors_slow(std::uint64_t site) const;
    void build_adjacency();

    std::uint64_t dimension_;
    std::uint64_t num_sites_ = 0;
    BigVector<double> coordinates_;
    BigVector<std::int32_t> site_types_;
    BigVector<std::uint64_t> edges_;
    BigVector<std::int32_t> bond_types_;
    BigVector<std::uint64_t> offsets_;   // num_sites + 1 entries into adjacency_
    BigVector<Entry> adjacency_;
    std::vector<std::vector<Entry>> tails_;  // empty until the first bond added one at a time
};

}  // namespace morvane
