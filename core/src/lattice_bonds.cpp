// Bonds of a lattice graph. A unit-cell bond exists in a cell when the cell its offset leads to
// lies in the box: periodic directions wrap, open ones drop the bond. Bonds are numbered by cell,
// then by unit-cell bond, and each site lists its items in bond order.
//
// Everything is written in site order, each array in one sequential pass. Along a row of cells,
// between a few cut points (where some bond end starts or stops existing or wrapping, or the cell
// at its other end changes which bonds it has), moving one cell on adds n to every site index and,
// to every bond index, the number of bonds in the cell that bond starts in; and each site's items
// keep their order. So each such segment of a row works out its first cell in full (every bond
// end, then each site's items in bond order), grows it into a block of a few cells by doubling,
// and writes the rest of the segment as copies of that block, shifted. Placing bonds one by one
// through per-site cursors instead costs more: each placement reads a cursor that an earlier one
// has just written.
//
// A worked example: one direction, 4 cells, periodic; sites a and b (n = 2), unit-cell bonds
// b0 = a→b in the same cell and b1 = b→a of the next cell. Cell c holds sites 2c (a) and
// 2c + 1 (b) and bonds 2c (b0) and 2c + 1 (b1). The ends: a has b0 going out (shift 0) and b1
// coming in (shift -1, that is 3); b has b0 coming in (shift 0) and b1 going out (shift 1).
//
//   cell   a's items (site, bond)   b's items (site, bond)
//   0      (1, 0)  (7, 7)           (0, 0)  (2, 1)
//   1      (1, 1)  (3, 2)           (2, 2)  (4, 3)
//   2      (3, 3)  (5, 4)           (4, 4)  (6, 5)
//   3      (5, 5)  (7, 6)           (6, 6)  (0, 7)
//
// Cells 1 and 2 differ by n = 2 in every site and by 2 (bonds per cell) in every bond. Cell 0
// breaks the rule (a's incoming b1 wraps to cell 3, and sorts last), and so does cell 3 (b's
// outgoing b1 wraps to cell 0). The cuts are the points 1 and 3 where a shift of an end
// (3, 1) takes a cell over the row's edge, so the segments are [0, 1), [1, 3) and [3, 4): each
// first cell is worked out in full, and cell 2 is cell 1 copied and shifted. The next row, in a
// lattice of more directions, is mostly this one moved on: its first cells are these with
// e0·n sites and the row's bond count added, found without working them out again.
#include "lattice_bonds.hpp"

#include <algorithm>
#include <optional>

#include "adjacency.hpp"
#include "contract.hpp"

namespace morvane::lattice {

Box make_box(std::span<const std::int64_t> extent, std::span<const Boundary> boundary) {
    const std::uint64_t d = extent.size();
    Box box{d, extent, boundary, std::vector<std::uint64_t>(d), 1};
    for (std::uint64_t i = 0; i < d; ++i) {
        box.stride[i] = box.cells;
        box.cells = checked_mul(box.cells, std::uint64_t(extent[i]), "lattice cells");
    }
    return box;
}

namespace {

// Least non-negative residue of o modulo e (> 0), exact for every 64-bit o.
std::uint64_t residue(std::int64_t o, std::int64_t e) {
    __int128 r = (__int128(o) % e + e) % e;
    return std::uint64_t(r);
}

std::uint64_t magnitude(std::int64_t o) {
    return o < 0 ? std::uint64_t(0) - std::uint64_t(o) : std::uint64_t(o);
}

}  // namespace

Bonds plan_bonds(const Unitcell& cell, const Box& box) {
    const std::uint64_t d = box.d;
    Bonds bonds;
    for (std::uint64_t k = 0; k < cell.num_bonds(); ++k) {
        const Unitcell::Bond& ub = cell.bond(k);
        auto o = cell.bond_offset(k);
        BondPlan plan{ub.source,
                      ub.target,
                      ub.type,
                      1,
                      std::vector<std::int64_t>(d),
                      std::vector<Span>(d),
                      std::vector<std::uint64_t>(d)};
        bool stays = true;  // the target cell is the source cell in every direction
        for (std::uint64_t i = 0; i < d; ++i) {
            const std::uint64_t e = std::uint64_t(box.extent[i]);
            plan.inner[i] = plan.count;
            if (box.boundary[i] == Boundary::Periodic) {
                plan.shift[i] = std::int64_t(residue(o[i], box.extent[i]));
                plan.span[i] = {0, e};
                stays = stays && plan.shift[i] == 0;
            } else {
                const std::uint64_t m = magnitude(o[i]);
                if (m >= e) {
                    plan.count = 0;
                    break;
                }
                plan.shift[i] = o[i];
                plan.span[i] = o[i] < 0 ? Span{m, e} : Span{0, e - m};
                stays = stays && o[i] == 0;
            }
            plan.count *= plan.span[i].hi - plan.span[i].lo;  // at most the cells: no overflow
        }
        if (stays && ub.source == ub.target) plan.count = 0;  // a self loop in every cell
        if (plan.count == 0) continue;
        bonds.count = checked_add(bonds.count, plan.count, "lattice bonds");
        bonds.plans.push_back(std::move(plan));
    }
    return bonds;
}

namespace {

using Cell = std::vector<std::uint64_t>;  // a cell's coordinates

// Cells before x in cell order in which p exists: the cells of its span, counted from the last
// direction (the slowest) down.
std::uint64_t cells_before(const BondPlan& p, const Cell& x) {
    std::uint64_t count = 0;
    for (std::uint64_t i = x.size(); i-- > 0;) {
        const Span& s = p.span[i];
        count += (x[i] <= s.lo ? 0 : std::min(x[i], s.hi) - s.lo) * p.inner[i];
        if (x[i] < s.lo || x[i] >= s.hi) break;
    }
    return count;
}

// The bonds of a cell: the index of the first, and how many.
struct CellBonds {
    std::uint64_t first = 0, count = 0;
};

// Coordinate i of the cell that shift s leads to from x, or nothing where an open boundary ends it.
std::optional<std::uint64_t> step(const Box& box, std::uint64_t i, std::uint64_t x, std::int64_t s) {
    const __int128 y = __int128(x) + s, e = box.extent[i];
    if (box.boundary[i] == Boundary::Periodic) return std::uint64_t(y >= e ? y - e : y);  // s in [0, e)
    if (y < 0 || y >= e) return std::nullopt;
    return std::uint64_t(y);
}

// One end of a unit-cell bond, at the unit-cell site it is seen from: each site of the lattice
// has an adjacency item for every end of its unit-cell site that exists in its cell.
struct End {
    std::uint64_t plan;               // the unit-cell bond
    std::uint64_t site, other;        // unit-cell sites here and at the other end
    bool outgoing;                    // seen from the bond's source
    std::vector<std::int64_t> shift;  // to the other end's cell: the plan's, reversed if incoming
};

// The ends of every unit-cell site, site after site.
struct SiteEnds {
    std::vector<End> ends;
    std::vector<std::uint64_t> stop;  // stop[t]: the ends of sites 0..t, where site t's stop
};

// A shift seen from the other end: periodic, the residue of its negation; open, its negation.
std::vector<std::int64_t> reversed(const Box& box, std::vector<std::int64_t> shift) {
    for (std::uint64_t i = 0; i < box.d; ++i) {
        const std::int64_t s = shift[i];
        if (box.boundary[i] == Boundary::Periodic) shift[i] = s == 0 ? 0 : box.extent[i] - s;
        else shift[i] = -s;  // |s| < e: representable
    }
    return shift;
}

SiteEnds site_ends(const Box& box, std::uint64_t n, const std::vector<BondPlan>& plans) {
    SiteEnds all;
    all.stop.assign(n, 0);
    for (std::uint64_t t = 0; t < n; ++t) {
        for (std::uint64_t k = 0; k < plans.size(); ++k) {
            const BondPlan& p = plans[k];
            if (p.source == t) all.ends.push_back({k, t, p.target, true, p.shift});
            if (p.target == t) all.ends.push_back({k, t, p.source, false, reversed(box, p.shift)});
        }
        all.stop[t] = all.ends.size();
    }
    return all;
}

// Along a row, the points where some end starts or stops existing or wrapping, or where the cell
// at its other end enters or leaves some bond's span in direction 0 (its bond count changes).
std::vector<std::uint64_t> row_cuts(const Box& box, const std::vector<BondPlan>& plans,
                                    const std::vector<End>& ends) {
    const __int128 e0 = box.extent[0];
    std::vector<__int128> bounds{0, e0};
    for (const BondPlan& p : plans) {
        bounds.push_back(p.span[0].lo);
        bounds.push_back(p.span[0].hi);
    }
    std::vector<std::int64_t> shifts{0};
    for (const End& end : ends) shifts.push_back(end.shift[0]);
    std::vector<std::uint64_t> cuts{0, std::uint64_t(e0)};
    for (std::int64_t s : shifts)
        for (__int128 b : bounds)
            if (b - s > 0 && b - s < e0) cuts.push_back(std::uint64_t(b - s));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

// The bonds of one row of cells: which unit-cell bonds exist in it (in directions 1 and up;
// direction 0 is counted per cell), how many bonds the rows before it hold, and how many it
// holds. Entered row after row; where a row is the one after the row entered before, its count
// of bonds before follows from that row's, and is otherwise counted per unit-cell bond.
class RowBonds {
public:
    RowBonds(const Box& box, const std::vector<BondPlan>& plans)
        : box_(&box), plans_(&plans), exists_(plans.size()) {}

    // The row at y (directions 1 and up; y[0] is overwritten).
    void enter(Cell& y) {
        const Box& box = *box_;
        std::uint64_t base = 0;
        for (std::uint64_t i = 1; i < box.d; ++i) base += y[i] * box.stride[i];
        const auto [bonds, same] = mark_bonds(y);
        const bool next = entered_ && base == base_ + std::uint64_t(box.extent[0]);
        if (next) {
            bonds_before_ += bonds_;
        } else {
            y[0] = 0;  // the cells before (0, y1, ...) are the rows before y's
            bonds_before_ = 0;
            for (const BondPlan& p : *plans_) bonds_before_ += cells_before(p, y);
        }
        follows_ = next && same;
        entered_ = true;
        base_ = base;
        bonds_ = bonds;
    }

    // Whether the row is the one after the row entered before, with the same unit-cell bonds: its
    // cells' bonds are then theirs moved on by bonds().
    bool follows() const { return follows_; }
    std::uint64_t bonds() const { return bonds_; }

    // The bonds of cell x0.
    CellBonds in_cell(std::uint64_t x0) const {
        CellBonds b{bonds_before_, 0};
        for (std::uint64_t k = 0; k < plans_->size(); ++k) {
            if (!exists_[k]) continue;
            const Span& s = (*plans_)[k].span[0];
            b.first += x0 <= s.lo ? 0 : std::min(x0, s.hi) - s.lo;
            b.count += s.lo <= x0 && x0 < s.hi;
        }
        return b;
    }

    // Position of unit-cell bond k among the bonds of cell x0, where it exists.
    std::uint64_t rank(std::uint64_t k, std::uint64_t x0) const {
        MORVANE_EXPECT(exists(k, x0), "lattice bond count");
        std::uint64_t r = 0;
        for (std::uint64_t j = 0; j < k; ++j) r += exists(j, x0);
        return r;
    }

private:
    // Marks the unit-cell bonds that exist in the row at y: how many bonds the row holds, and
    // whether the marks are those of the row before. Sizes and pointers are held in locals, which
    // the byte stores cannot alias: this runs for every row an end reaches.
    std::pair<std::uint64_t, bool> mark_bonds(const Cell& y) {
        const std::uint64_t d = box_->d;
        const std::uint64_t* at = y.data();
        std::uint8_t* exists = exists_.data();
        std::uint64_t bonds = 0;
        bool same = true;
        for (const BondPlan& p : *plans_) {
            const Span* span = p.span.data();
            bool has = true;
            for (std::uint64_t i = 1; i < d; ++i) has = has && span[i].lo <= at[i] && at[i] < span[i].hi;
            same = same && *exists == has;
            *exists++ = has;
            if (has) bonds += span[0].hi - span[0].lo;
        }
        return {bonds, same};
    }

    bool exists(std::uint64_t k, std::uint64_t x0) const {
        const Span& s = (*plans_)[k].span[0];
        return exists_[k] && s.lo <= x0 && x0 < s.hi;
    }

    const Box* box_;
    const std::vector<BondPlan>* plans_;
    std::vector<std::uint8_t> exists_;  // per unit-cell bond: it exists in the row
    bool entered_ = false;
    bool follows_ = false;
    std::uint64_t base_ = 0;          // index of the row's cell at x0 = 0
    std::uint64_t bonds_before_ = 0;  // bonds in the rows before
    std::uint64_t bonds_ = 0;         // bonds in the row
};

// The first cell of a segment, worked out in full: its own bonds (their ends and types), and
// its sites' items, each site's in bond order, with what one cell on adds to each item's bond.
template <class I>
struct FirstCell {
    CellBonds own;
    std::vector<I> ends;                   // source, target of each own bond
    std::vector<std::int32_t> types;       // type of each own bond
    std::vector<Adjacent<I>> items;        // site after site
    std::vector<I> slopes;                 // per item: the bond count of the cell its bond starts in
    std::vector<std::uint64_t> item_stop;  // item_stop[t]: the items of sites 0..t

    // The same cell a row on, where the row is the one before moved on.
    void move_on(std::uint64_t sites, std::uint64_t bonds) {
        const I sites_on = I(sites), bonds_on = I(bonds);  // indices of the lattice: they fit
        for (Adjacent<I>& a : items) a = {I(a.neighbor + sites_on), I(a.bond + bonds_on)};
        for (I& v : ends) v += sites_on;
        own.first += bonds;
    }
};

// The row of cells being listed, and the rows its bond ends reach: per end, whether the cell at
// its other end lies in a row of the box, and for an incoming end, that row's bonds (an outgoing
// end's bond is one of this row's own).
template <class I>
class RowListing {
public:
    RowListing(const Box& box, std::uint64_t n, const std::vector<BondPlan>& plans, const SiteEnds& site_ends)
        : box_(box),
          n_(n),
          plans_(plans),
          site_ends_(site_ends),
          own_(box, plans),
          from_(site_ends.ends.size(), RowBonds(box, plans)),
          reach_(site_ends.ends.size()),
          reach_before_(site_ends.ends.size()),
          y_(box.d) {}

    // The row at x (directions 1 and up).
    void enter(const Cell& x) {
        const std::vector<End>& ends = site_ends_.ends;
        std::swap(reach_, reach_before_);
        y_ = x;
        own_.enter(y_);
        for (std::size_t j = 0; j < ends.size(); ++j) {
            Reach& r = reach_[j];
            r = {true, 0};
            for (std::uint64_t i = 1; i < box_.d && r.inside; ++i) {
                auto y = step(box_, i, x[i], ends[j].shift[i]);
                r.inside = y.has_value();
                y_[i] = y.value_or(0);
                r.base += y_[i] * box_.stride[i];
            }
            if (r.inside && !ends[j].outgoing) from_[j].enter(y_);
        }
        moved_on_ = is_row_before_moved_on();
    }

    // Whether the row is the one before moved on by a row, so that each segment's first cell is
    // the one before with e0·n sites and bonds() bonds added.
    bool moved_on() const { return moved_on_; }
    std::uint64_t bonds() const { return own_.bonds(); }

    // Cell x0 of the row, at index `cell`, in the storage of `reused` (a cell worked out before:
    // most rows move their first cells on, and the rest keep their vectors' room).
    FirstCell<I> first_cell(std::uint64_t x0, std::uint64_t cell, FirstCell<I> reused) {
        FirstCell<I> f = std::move(reused);
        f.own = own_.in_cell(x0);
        f.ends.assign(2 * f.own.count, 0);
        f.types.assign(f.own.count, 0);
        f.items.clear();
        f.slopes.clear();
        f.item_stop.assign(n_, 0);
        for (std::uint64_t t = 0, j = 0; t < n_; ++t) {
            site_items_.clear();
            for (; j < site_ends_.stop[t]; ++j)
                if (reach_[j].inside) add_item(j, x0, cell, f);
            std::sort(site_items_.begin(), site_items_.end(),
                      [](const auto& a, const auto& b) { return a.first.bond < b.first.bond; });
            for (const auto& [item, slope] : site_items_) {
                f.items.push_back(item);
                f.slopes.push_back(slope);
            }
            f.item_stop[t] = f.items.size();
        }
        return f;
    }

private:
    // Where the other end of a bond end lies, from cell x0 = 0 of the row.
    struct Reach {
        bool inside = false;     // its row is in the box
        std::uint64_t base = 0;  // its cell's index from directions 1 and up
    };

    // The same ends reach a row as from the row before; this row and every row an end comes
    // from follow their rows before, all with as many bonds as this row; and every cell an
    // outgoing end reaches lies a row on. Nothing else changes the first cells.
    bool is_row_before_moved_on() const {
        if (!own_.follows()) return false;
        const std::uint64_t e0 = std::uint64_t(box_.extent[0]);
        for (std::size_t j = 0; j < reach_.size(); ++j) {
            const Reach &now = reach_[j], &before = reach_before_[j];
            if (now.inside != before.inside) return false;
            if (!now.inside) continue;
            const bool on = site_ends_.ends[j].outgoing
                                ? now.base == before.base + e0
                                : from_[j].follows() && from_[j].bonds() == own_.bonds();
            if (!on) return false;
        }
        return true;
    }

    // The item of end j in cell x0, where the cell at its other end exists; an outgoing end's
    // bond is one of the cell's own, whose ends and type it records.
    void add_item(std::size_t j, std::uint64_t x0, std::uint64_t cell, FirstCell<I>& f) {
        const End& end = site_ends_.ends[j];
        const auto y0 = step(box_, 0, x0, end.shift[0]);
        if (!y0) return;
        const std::uint64_t neighbor = (reach_[j].base + *y0) * n_ + end.other;
        if (end.outgoing) {
            const std::uint64_t r = own_.rank(end.plan, x0);
            f.ends[2 * r] = I(cell * n_ + end.site);
            f.ends[2 * r + 1] = I(neighbor);
            f.types[r] = plans_[end.plan].type;
            site_items_.push_back({{I(neighbor), I(f.own.first + r)}, I(f.own.count)});
        } else {
            const RowBonds& from = from_[j];
            const CellBonds there = from.in_cell(*y0);
            site_items_.push_back({{I(neighbor), I(there.first + from.rank(end.plan, *y0))}, I(there.count)});
        }
    }

    const Box& box_;
    std::uint64_t n_;
    const std::vector<BondPlan>& plans_;
    const SiteEnds& site_ends_;
    RowBonds own_;                             // this row
    std::vector<RowBonds> from_;               // per end, for an incoming one: the row it comes from
    std::vector<Reach> reach_, reach_before_;  // per end, from this row and from the row before
    bool moved_on_ = false;
    Cell y_;
    std::vector<std::pair<Adjacent<I>, I>> site_items_;  // one site's items, with their slopes
};

// Cells one after the other from the first, each item's bond moving on by its own slope.
template <class I>
void write_cells(Adjacent<I>* __restrict out, std::vector<Adjacent<I>> cell, const I* __restrict slopes,
                 std::uint64_t cells, I step) {
    const std::uint64_t per_cell = cell.size();
    for (std::uint64_t k = 0, j = 0; k < cells * per_cell; ++k) {
        out[k] = cell[j];
        cell[j].neighbor += step;
        cell[j].bond += slopes[j];
        if (++j == per_cell) j = 0;
    }
}

// The copies, in loops the compiler vectorises. Every value written is an index of the lattice,
// so it fits the width.
template <class T>
void shifted_copy(T* __restrict dst, const T* __restrict src, std::uint64_t count, T shift) {
    for (std::uint64_t k = 0; k < count; ++k) dst[k] = src[k] + shift;
}

template <class I>
void shifted_copy(Adjacent<I>* __restrict dst, const Adjacent<I>* __restrict src, std::uint64_t count,
                  Adjacent<I> shift) {
    for (std::uint64_t k = 0; k < count; ++k) {
        dst[k].neighbor = src[k].neighbor + shift.neighbor;
        dst[k].bond = src[k].bond + shift.bond;
    }
}

// A segment of `length` cells of n sites from its first cell: the bond ends and types of its
// cells to `ends` and `types`, its sites' items to `items`. Mostly every bond of a segment moves
// on by the same count (a lattice without open boundaries, and most cells of one with them). The
// first cell is written, then a block of a few hundred items, bonds or sites (it stays in the
// cache) by doubling, then the rest of the segment as copies of that block, shifted. Where the
// bonds' counts differ, the items are written cell by cell instead.
template <class I>
void write_segment(const FirstCell<I>& f, std::uint64_t n, std::uint64_t length, Adjacent<I>* items, I* ends,
                   std::int32_t* types) {
    const std::uint64_t items_per_cell = f.items.size(), bonds_per_cell = f.own.count;
    const std::vector<I>& slopes = f.slopes;
    const bool even = std::all_of(slopes.begin(), slopes.end(), [&](I s) { return s == slopes[0]; });
    const I slope = slopes.empty() ? I(0) : slopes[0];
    const std::uint64_t widest = std::max({items_per_cell, 2 * bonds_per_cell, n, std::uint64_t(1)});
    const std::uint64_t block = std::min(length, std::max<std::uint64_t>(1, 256 / widest));
    std::copy(f.ends.begin(), f.ends.end(), ends);
    std::copy(f.types.begin(), f.types.end(), types);
    if (even) std::copy(f.items.begin(), f.items.end(), items);
    else write_cells(items, f.items, slopes.data(), length, I(n));
    // Cells [0, count) again at [to, to + count).
    auto repeat = [&](std::uint64_t to, std::uint64_t count) {
        shifted_copy(ends + to * 2 * bonds_per_cell, ends, count * 2 * bonds_per_cell, I(to * n));
        std::copy_n(types, count * bonds_per_cell, types + to * bonds_per_cell);
        if (even)
            shifted_copy(items + to * items_per_cell, items, count * items_per_cell,
                         {I(to * n), I(to * slope)});
    };
    for (std::uint64_t have = 1; have < block; have *= 2) repeat(have, std::min(have, block - have));
    for (std::uint64_t done = block; done < length; done += block)
        repeat(done, std::min(block, length - done));
}

// Site by site in site order, as the top of this file says.
template <class I>
void list_bonds(const Box& box, std::uint64_t n, const Bonds& bonds, AdjacencyBuilder<I>& builder, I* ends,
                std::int32_t* types) {
    const SiteEnds all_ends = site_ends(box, n, bonds.plans);
    const std::vector<std::uint64_t> cuts = row_cuts(box, bonds.plans, all_ends.ends);
    RowListing<I> row(box, n, bonds.plans, all_ends);
    std::vector<FirstCell<I>> firsts(cuts.size() - 1);  // per segment of a row, as last worked out
    std::uint64_t bonds_written = 0;                    // also the first bond of the next cell
    Cell x(box.d, 0);
    const std::uint64_t e0 = std::uint64_t(box.extent[0]), rows = box.rows();
    for (std::uint64_t r = 0; r < rows; ++r, next_row(box, x)) {
        row.enter(x);
        for (std::size_t g = 0; g + 1 < cuts.size(); ++g) {
            FirstCell<I>& f = firsts[g];
            if (row.moved_on()) f.move_on(e0 * n, row.bonds());
            else f = row.first_cell(cuts[g], r * e0 + cuts[g], std::move(f));
            const std::uint64_t length = cuts[g + 1] - cuts[g], per_cell = f.own.count;
            MORVANE_EXPECT(f.own.first == bonds_written &&
                               (per_cell == 0 || length <= (bonds.count - bonds_written) / per_cell),
                           "lattice bond count");
            write_segment(f, n, length, builder.next_cells(length, n, f.item_stop.data()),
                          ends + 2 * bonds_written, types + bonds_written);
            bonds_written += length * per_cell;
        }
    }
    MORVANE_EXPECT(bonds_written == bonds.count, "lattice bond count");
}

}  // namespace

template <class I>
IndexArrays<I> place_bonds(const Box& box, std::uint64_t n, std::uint64_t sites, const Bonds& bonds,
                           std::int32_t* bond_types) {
    const std::uint64_t m = bonds.count;
    IndexArrays<I> a{BigVector<I>(2 * m), BigVector<I>(sites + 1), BigVector<Adjacent<I>>(2 * m)};
    AdjacencyBuilder<I> builder(sites, 2 * m, a.offsets.data(), a.adjacency.data());
    if (box.d > 0) {
        list_bonds(box, n, bonds, builder, a.edges.data(), bond_types);
    } else {
        // No direction: one cell, and every kept bond joins two of its sites, in unit-cell order.
        builder.clear_degrees();
        for (const BondPlan& p : bonds.plans) builder.count(p.source, p.target);
        builder.degrees_to_starts();
        std::uint64_t b = 0;
        for (const BondPlan& p : bonds.plans) {
            a.edges[2 * b] = I(p.source);
            a.edges[2 * b + 1] = I(p.target);
            bond_types[b] = p.type;
            builder.place(p.source, p.target, b++);
        }
    }
    builder.finish();
    return a;
}

template IndexArrays<std::uint32_t> place_bonds(const Box&, std::uint64_t, std::uint64_t, const Bonds&,
                                                std::int32_t*);
template IndexArrays<std::uint64_t> place_bonds(const Box&, std::uint64_t, std::uint64_t, const Bonds&,
                                                std::int32_t*);

}  // namespace morvane::lattice
