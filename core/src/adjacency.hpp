// The one way a graph's packed adjacency is built, whoever builds the graph (document reader,
// complete graph, lattice): the starts of the sites first, from degrees counted or known in
// closed form, then every bond placed in bond order, which lists each site's items in the order
// that adding the bonds one by one would give.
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
    // Builders that know the starts in closed form set start(s) for every site s in order.
    void set_start(std::uint64_t site, std::uint64_t start) { off_[site + 1] = I(start); }

    // A miscounted start would write out of range: refused instead.
    void place(std::uint64_t u, std::uint64_t w, std::uint64_t bond) {
        MORVANE_EXPECT(off_[u + 1] < entries_ && off_[w + 1] < entries_, "adjacency count");
        adj_[off_[u + 1]++] = {I(w), I(bond)};
        adj_[off_[w + 1]++] = {I(u), I(bond)};
    }

    // Checks that the items exactly filled the array.
    void finish() const { MORVANE_EXPECT(off_[sites_] == entries_, "adjacency count"); }

private:
    std::uint64_t sites_;
    std::uint64_t entries_;
    I* off_;
    Adjacent<I>* adj_;
};

}  // namespace morvane
