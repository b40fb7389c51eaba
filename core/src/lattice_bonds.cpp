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

// The ends of every unit-cell site, site after site; `last[t]` counts those of sites 0..t.
std::vector<End> bond_ends(const Box& box, std::uint64_t n, const std::vector<BondPlan>& plans,
                           std::vector<std::uint64_t>& last) {
    std::vector<End> ends;
    last.assign(n, 0);
    for (std::uint64_t t = 0; t < n; ++t) {
        for (std::uint64_t k = 0; k < plans.size(); ++k) {
            const BondPlan& p = plans[k];
            if (p.source == t) ends.push_back({k, t, p.target, true, p.shift});
            if (p.target == t) {
                End back{k, t, p.source, false, p.shift};
                for (std::uint64_t i = 0; i < box.d; ++i) {
                    const std::int64_t s = p.shift[i];
                    if (box.boundary[i] == Boundary::Periodic) back.shift[i] = s == 0 ? 0 : box.extent[i] - s;
                    else back.shift[i] = -s;  // |s| < e: representable
                }
                ends.push_back(std::move(back));
            }
        }
        last[t] = ends.size();
    }
    return ends;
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

// Everything the first cell of a segment needs, worked out in full. Per row, the rows involved
// (the row itself, and for every bond end the row of the cell at its other end) are reduced to
// which unit-cell bonds they have in directions 1 and up, and how many bonds the rows before them
// hold; along the row only direction 0 remains to be counted.
template <class I>
class SegmentStart {
public:
    SegmentStart(const Box& box, std::uint64_t n, const std::vector<BondPlan>& plans,
                 const std::vector<End>& ends, const std::vector<std::uint64_t>& last)
        : box_(box),
          n_(n),
          plans_(plans),
          ends_(ends),
          last_(last),
          inside_(ends.size()),
          base_(ends.size()),
          rows_(ends.size() + 1),
          has_((ends.size() + 1) * plans.size()),
          y_(box.d) {}

    // The row at x (directions 1 and up).
    void enter_row(const Cell& x) {
        const bool first_row = !rows_[0].known;
        last_inside_ = inside_;
        last_base_ = base_;
        last_has_ = has_;
        y_ = x;
        reduce_row(0, y_);
        for (std::size_t j = 0; j < ends_.size(); ++j) {
            inside_[j] = 1;
            base_[j] = 0;
            for (std::uint64_t i = 1; i < box_.d && inside_[j]; ++i) {
                auto y = step(box_, i, x[i], ends_[j].shift[i]);
                inside_[j] = y.has_value();
                y_[i] = y.value_or(0);
                base_[j] += y_[i] * box_.stride[i];
            }
            if (inside_[j] && !ends_[j].outgoing) reduce_row(j + 1, y_);
        }
        const std::uint64_t e0 = std::uint64_t(box_.extent[0]);
        moved_on_ = !first_row && rows_[0].successor && inside_ == last_inside_ && has_ == last_has_;
        for (std::size_t j = 0; j < ends_.size() && moved_on_; ++j) {
            if (!inside_[j]) continue;
            const Row& row = rows_[j + 1];
            moved_on_ = base_[j] == last_base_[j] + e0 &&
                        (ends_[j].outgoing || (row.successor && row.bonds == rows_[0].bonds));
        }
    }

    // Whether the row just entered is the last one moved on by a row: the same ends exist, and
    // every row involved is the one after its last, all with the same number of bonds. Then each
    // item of a segment's first cell moves on by e0·n sites and that many bonds, and nothing
    // else changes.
    bool moved_on() const { return moved_on_; }
    std::uint64_t row_bonds() const { return rows_[0].bonds; }

    // Cell x0 of the row: its bonds, and per end that exists, its item and its bond's slope (what
    // one cell on adds to the bond index). Items are sorted per site; ends and types of the
    // cell's own bonds go to `bond_ends` and `types`.
    CellBonds start(std::uint64_t x0, std::uint64_t cell, std::vector<Adjacent<I>>& items,
                    std::vector<I>& slopes, std::vector<std::uint64_t>& site_last, std::vector<I>& bond_ends,
                    std::vector<std::int32_t>& types) {
        const CellBonds own = in_row(0, x0);
        items.clear();
        slopes.clear();
        site_last.assign(n_, 0);
        bond_ends.assign(2 * own.count, 0);
        types.assign(own.count, 0);
        for (std::uint64_t t = 0, j = 0; t < n_; ++t) {
            auto& site_items = site_items_;
            site_items.clear();
            for (; j < last_[t]; ++j) {
                const End& end = ends_[j];
                if (!inside_[j]) continue;
                auto y0 = step(box_, 0, x0, end.shift[0]);
                if (!y0) continue;
                const std::uint64_t neighbor = (base_[j] + *y0) * n_ + end.other;
                std::uint64_t bond, slope;
                if (end.outgoing) {
                    const std::uint64_t r = rank_in_row(0, end.plan, x0);
                    bond = own.first + r;
                    slope = own.count;
                    bond_ends[2 * r] = I(cell * n_ + end.site);
                    bond_ends[2 * r + 1] = I(neighbor);
                    types[r] = plans_[end.plan].type;
                } else {
                    const CellBonds from = in_row(j + 1, *y0);
                    bond = from.first + rank_in_row(j + 1, end.plan, *y0);
                    slope = from.count;
                }
                site_items.push_back({{I(neighbor), I(bond)}, I(slope)});
            }
            std::sort(site_items.begin(), site_items.end(),
                      [](const auto& a, const auto& b) { return a.first.bond < b.first.bond; });
            for (const auto& [item, s] : site_items) {
                items.push_back(item);
                slopes.push_back(s);
            }
            site_last[t] = items.size();
        }
        return own;
    }

private:
    // Row `slot` (0: this row; j + 1: the other row of end j) is the one at y (directions 1 and
    // up). Mostly it is the row after the one the slot had before, whose bonds then follow the
    // bonds that one had; otherwise they are counted per unit-cell bond.
    void reduce_row(std::size_t slot, Cell& y) {
        const std::uint64_t np = plans_.size();
        std::uint64_t base = 0, bonds = 0;
        for (std::uint64_t i = 1; i < box_.d; ++i) base += y[i] * box_.stride[i];
        for (std::uint64_t k = 0; k < np; ++k) {
            const BondPlan& p = plans_[k];
            bool has = true;
            for (std::uint64_t i = 1; i < box_.d; ++i)
                has = has && p.span[i].lo <= y[i] && y[i] < p.span[i].hi;
            has_[slot * np + k] = has;
            if (has) bonds += p.span[0].hi - p.span[0].lo;
        }
        Row& row = rows_[slot];
        row.successor = row.known && base == row.base + std::uint64_t(box_.extent[0]);
        if (row.successor) {
            row.first += row.bonds;
        } else {
            y[0] = 0;  // the cells before (0, y1, ...) are the rows before y's
            row.first = 0;
            for (const BondPlan& p : plans_) row.first += cells_before(p, y);
        }
        row.known = true;
        row.base = base;
        row.bonds = bonds;
    }

    bool has(std::size_t slot, std::uint64_t k, std::uint64_t x0) const {
        const Span& s = plans_[k].span[0];
        return has_[slot * plans_.size() + k] && s.lo <= x0 && x0 < s.hi;
    }

    // The bonds of cell x0 of row `slot`.
    CellBonds in_row(std::size_t slot, std::uint64_t x0) const {
        CellBonds b{rows_[slot].first, 0};
        for (std::uint64_t k = 0; k < plans_.size(); ++k) {
            if (!has_[slot * plans_.size() + k]) continue;
            const Span& s = plans_[k].span[0];
            b.first += x0 <= s.lo ? 0 : std::min(x0, s.hi) - s.lo;
            b.count += s.lo <= x0 && x0 < s.hi;
        }
        return b;
    }

    // Position of unit-cell bond k among the bonds of cell x0 of row `slot`, where it exists.
    std::uint64_t rank_in_row(std::size_t slot, std::uint64_t k, std::uint64_t x0) const {
        MORVANE_EXPECT(has(slot, k, x0), "lattice bond count");
        std::uint64_t r = 0;
        for (std::uint64_t j = 0; j < k; ++j) r += has(slot, j, x0);
        return r;
    }

    const Box& box_;
    std::uint64_t n_;
    const std::vector<BondPlan>& plans_;
    const std::vector<End>& ends_;
    const std::vector<std::uint64_t>& last_;
    std::vector<std::uint8_t> inside_;  // per end: the other cell's row exists
    std::vector<std::uint64_t> base_;   // per end: the other cell's index from directions 1 and up
    struct Row {
        bool known = false;
        bool successor = false;   // it follows the row the slot had before
        std::uint64_t base = 0;   // index of its cell at x0 = 0
        std::uint64_t first = 0;  // bonds in the rows before
        std::uint64_t bonds = 0;  // bonds in the row
    };
    std::vector<Row> rows_;                             // per row slot
    std::vector<std::uint8_t> has_;                     // per row slot and unit-cell bond: exists in the row
    std::vector<std::uint8_t> last_inside_, last_has_;  // as they were for the row before
    std::vector<std::uint64_t> last_base_;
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

// Site by site in site order, as the top of this file says.
template <class I>
void list_bonds(const Box& box, std::uint64_t n, const Bonds& bonds, AdjacencyBuilder<I>& builder, I* ends,
                std::int32_t* types) {
    const std::vector<BondPlan>& plans = bonds.plans;
    std::vector<std::uint64_t> last;
    const std::vector<End> all_ends = bond_ends(box, n, plans, last);
    const std::vector<std::uint64_t> cuts = row_cuts(box, plans, all_ends);
    SegmentStart<I> segment(box, n, plans, all_ends, last);

    // Per segment of a row, its first cell as last worked out.
    struct FirstCell {
        CellBonds own;
        std::vector<Adjacent<I>> items;
        std::vector<I> slopes, ends;
        std::vector<std::uint64_t> site_last;
        std::vector<std::int32_t> types;
    };
    std::vector<FirstCell> firsts(cuts.size() - 1);
    std::uint64_t written = 0;  // bonds so far: the first bond of the next cell
    Cell x(box.d, 0);
    const std::uint64_t e0 = std::uint64_t(box.extent[0]), rows = box.rows();
    for (std::uint64_t r = 0; r < rows; ++r, next_row(box, x)) {
        segment.enter_row(x);
        for (std::size_t g = 0; g + 1 < cuts.size(); ++g) {
            const std::uint64_t first = r * e0 + cuts[g], length = cuts[g + 1] - cuts[g];
            FirstCell& f = firsts[g];
            if (segment.moved_on()) {
                const I sites_on = I(e0 * n), bonds_on = I(segment.row_bonds());
                for (Adjacent<I>& a : f.items) a = {I(a.neighbor + sites_on), I(a.bond + bonds_on)};
                for (I& v : f.ends) v += sites_on;
                f.own.first += segment.row_bonds();
            } else {
                f.own = segment.start(cuts[g], first, f.items, f.slopes, f.site_last, f.ends, f.types);
            }
            const CellBonds own = f.own;
            const std::vector<Adjacent<I>>& first_items = f.items;
            const std::vector<I>& slopes = f.slopes;
            MORVANE_EXPECT(
                own.first == written && (own.count == 0 || length <= (bonds.count - written) / own.count),
                "lattice bond count");
            const std::uint64_t per_cell = first_items.size(), here = own.count;
            Adjacent<I>* out = builder.next_cells(length, n, f.site_last.data());
            I* bond_out = ends + 2 * written;
            std::int32_t* type_out = types + written;
            written += length * here;
            // Mostly every bond of a segment moves on by the same count (a lattice without open
            // boundaries, and most cells of one with them). The first cell is written, then a
            // block of a few hundred items, bonds or sites (it stays in the cache) by doubling,
            // then the rest of the segment as copies of that block, shifted. Where the bonds'
            // counts differ, the items are written cell by cell instead.
            const bool even = std::all_of(slopes.begin(), slopes.end(), [&](I s) { return s == slopes[0]; });
            const I slope = slopes.empty() ? I(0) : slopes[0];
            const std::uint64_t widest = std::max({per_cell, 2 * here, n, std::uint64_t(1)});
            const std::uint64_t block = std::min(length, std::max<std::uint64_t>(1, 256 / widest));
            std::copy(f.ends.begin(), f.ends.end(), bond_out);
            std::copy(f.types.begin(), f.types.end(), type_out);
            if (even) std::copy(first_items.begin(), first_items.end(), out);
            else write_cells(out, first_items, slopes.data(), length, I(n));
            // Cells [0, count) again at [to, to + count).
            auto repeat = [&](std::uint64_t to, std::uint64_t count) {
                shifted_copy(bond_out + to * 2 * here, bond_out, count * 2 * here, I(to * n));
                std::copy_n(type_out, count * here, type_out + to * here);
                if (even)
                    shifted_copy(out + to * per_cell, out, count * per_cell, {I(to * n), I(to * slope)});
            };
            for (std::uint64_t have = 1; have < block; have *= 2) repeat(have, std::min(have, block - have));
            for (std::uint64_t done = block; done < length; done += block)
                repeat(done, std::min(block, length - done));
        }
    }
    MORVANE_EXPECT(written == bonds.count, "lattice bond count");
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
