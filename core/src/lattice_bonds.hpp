// The box of cells a lattice graph repeats its unit cell over, and the bonds it gets: which
// unit-cell bond exists in which cell, and the arrays the bonds fill.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "graph.hpp"
#include "unitcell.hpp"

namespace morvane::lattice {

// The cells, direction 0 varying fastest: cell index of x = sum of x_i * stride_i. A row is the
// run of cells along direction 0 at one x_1, x_2, ...
struct Box {
    std::uint64_t d;
    std::span<const std::int64_t> extent;
    std::span<const Boundary> boundary;
    std::vector<std::uint64_t> stride;
    std::uint64_t cells;
    std::uint64_t rows() const { return cells / std::uint64_t(extent[0]); }  // d >= 1
};

// Sized for any d; rows need d >= 1. Refuses a cell count past 64 bits.
Box make_box(std::span<const std::int64_t> extent, std::span<const Boundary> boundary);

// Advances x (directions 1 and up) to the next row, direction 1 fastest.
inline void next_row(const Box& box, std::vector<std::uint64_t>& x) {
    for (std::uint64_t i = 1; i < box.d && ++x[i] == std::uint64_t(box.extent[i]); ++i) x[i] = 0;
}

// Coordinates [lo, hi) of a direction.
struct Span {
    std::uint64_t lo, hi;
};

// One unit-cell bond, reduced to what the construction needs.
struct BondPlan {
    std::uint64_t source, target;
    std::int32_t type;
    std::uint64_t count;               // cells in which the bond exists
    std::vector<std::int64_t> shift;   // per direction: periodic, the offset's residue in [0, e);
                                       // open, the offset itself, |o| < e
    std::vector<Span> span;            // per direction, where its source cell may lie
    std::vector<std::uint64_t> inner;  // inner[i]: cells of the span in directions below i
};

// The unit-cell bonds that exist somewhere in the box (self loops and bonds no cell keeps left
// out), in unit-cell order, and how many bonds they make.
struct Bonds {
    std::vector<BondPlan> plans;
    std::uint64_t count = 0;
};

Bonds plan_bonds(const Unitcell& cell, const Box& box);

// Bond ends, bond types (written to `bond_types`, `bonds.count` of them) and the adjacency of a
// lattice of `sites` sites, n per cell, at index width I.
template <class I>
IndexArrays<I> place_bonds(const Box& box, std::uint64_t n, std::uint64_t sites, const Bonds& bonds,
                           std::int32_t* bond_types);

}  // namespace morvane::lattice
