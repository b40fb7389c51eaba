// The one way a graph's packed adjacency is built, whoever builds the graph (document reader,
// complete graph, lattice). Each site lists its items in bond order, the order that adding the
// bonds one by one would give. Two ways to get there:
// - bond by bond: the starts of the sites first, from counted degrees, then every bond placed in
//   bond order through per-site cursors (the document reader, whose bonds come in any order);
// - site by site: builders that can list a site's items themselves (lattice, complete graph)
//   hand them over in site order, which writes the array in one sequential pass. The cursors
//   cost more than the stores: each placement reads a cursor that an earlier one just wrote.
#pragma once

#include <algorithm>
#include <cstdint>

#include "contract.hpp"
#include "indices.hpp"

namespace morvane {

template <class I>
class AdjacencyBuilder {
public:
    // `offsets` holds num_sites + 1 values, `adjacency` `entries` items (two per bond).
    AdjacencyBuilder(std::uint64_t num_sites, std::uint64_t entries, I* offsets, Adjacent<I>* adjacency)
        : sites_(num_sites), entries_(entries), off_(offsets), adj_(adjacency) {
        off_[0] = 0;
    }

    // Degrees, for builders that count them: count every bond once, then turn them into starts.
    void clear_degrees() { std::fill(off_, off_ + sites_ + 1, I(0)); }
    void count(std::uint64_t u, std::uint64_t w) {
        ++off_[u + 1];
        ++off_[w + 1];
    }
    // off[s + 1] held the degree of site s; now the start of site s, which serves as its write
    // cursor, so that after the placing it holds the start of site s + 1 with no pass to shift.
    void degrees_to_starts() {
        I sum = 0;
        for (std::uint64_t s = 1; s <= sites_; ++s) {
            const I degree = off_[s];
            off_[s] = sum;
            sum += degree;
        }
    }

    // A miscounted start would write out of range: refused instead. One test for both ends, on
    // cursors held in registers: this is the inner loop of every bond-by-bond build.
    void place(std::uint64_t u, std::uint64_t w, std::uint64_t bond) {
        if (!try_place(u, w, bond)) [[unlikely]]
            contract_failed("adjacency count", __FILE__, __LINE__);
    }
    // The same for counts that came from outside (a packed graph's degrees): false instead of
    // writing out of range, the builder then being of no further use. Both ends below the site count.
    bool try_place(std::uint64_t u, std::uint64_t w, std::uint64_t bond) {
        I* const off = off_;
        const I at_u = off[u + 1]++;
        const I at_w = off[w + 1]++;
        if ((at_u >= entries_) | (at_w >= entries_)) [[unlikely]]
            return false;
        Adjacent<I>* const adj = adj_;
        adj[at_u] = {I(w), I(bond)};
        adj[at_w] = {I(u), I(bond)};
        return true;
    }

    // Site by site, a run of cells at a time: room for the items of the next `cells` × `n` sites,
    // where in each cell site t ends `last[t]` items into the cell (never decreasing, so a cell
    // has last[n - 1] items); their starts are recorded.
    Adjacent<I>* next_cells(std::uint64_t cells, std::uint64_t n, const std::uint64_t* last) {
        const std::uint64_t per_cell = n == 0 ? 0 : last[n - 1];
        MORVANE_EXPECT(n == 0 || cells <= (sites_ - listed_) / n, "adjacency count");
        MORVANE_EXPECT(per_cell == 0 || cells <= (entries_ - used_) / per_cell, "adjacency count");
        Adjacent<I>* items = adj_ + used_;
        for (std::uint64_t c = 0, start = used_; c < cells; ++c, start += per_cell)
            for (std::uint64_t t = 0; t < n; ++t) off_[++listed_] = I(start + last[t]);
        used_ += cells * per_cell;
        return items;
    }

    // Checks that the items exactly filled the array (and, site by site, that every site was listed).
    void finish() const {
        MORVANE_EXPECT(listed_ == 0 || listed_ == sites_, "adjacency count");
        MORVANE_EXPECT(off_[sites_] == entries_, "adjacency count");
    }

private:
    std::uint64_t sites_;
    std::uint64_t entries_;
    I* off_;
    Adjacent<I>* adj_;
    std::uint64_t listed_ = 0, used_ = 0;  // site by site: sites listed, items written
};

}  // namespace morvane
