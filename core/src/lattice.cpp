// Lattice graphs: a unit cell repeated over a box of cells, placed by a basis, with bonds wrapped
// at periodic boundaries and dropped at open ones. The construction goes in steps: plan the bonds,
// guard the sizes (every size is computed exactly before anything is allocated), fill the sites
// in one pass, and place the bonds, writing the bond arrays and the adjacency together in one more.
//
// Both passes walk the cells row by row: a row is a run of cells along direction 0 (which varies
// fastest), so everything that depends only on directions 1 and up is worked out once per row.
#include <algorithm>
#include <vector>

#include "adjacency.hpp"
#include "basis.hpp"
#include "contract.hpp"
#include "graph.hpp"
#include "unitcell.hpp"

namespace morvane {

namespace {

// One unit-cell bond reduced to what the fill loop needs: per direction the shift to add to the
// cell coordinate (already reduced modulo the extent where periodic), and whether it can leave the box.
struct BondPlan {
    std::uint64_t source, target;
    std::int32_t type;
    std::uint64_t count;              // cells in which the bond exists
    std::vector<std::int64_t> shift;  // periodic: residue in [0, e); open: the offset, |o| < e
};

// Least non-negative residue of o modulo e (> 0), exact for every 64-bit o.
std::uint64_t residue(std::int64_t o, std::int64_t e) {
    __int128 r = (__int128(o) % e + e) % e;
    return std::uint64_t(r);
}

std::uint64_t magnitude(std::int64_t o) {
    return o < 0 ? std::uint64_t(0) - std::uint64_t(o) : std::uint64_t(o);
}

// The box of cells and what the two passes share. Requires d >= 1.
struct Box {
    std::uint64_t d;
    std::span<const std::int64_t> extent;
    std::span<const Boundary> boundary;
    std::vector<std::uint64_t> stride;  // cell_index(x) = sum of x_i * stride_i
    std::uint64_t cells;
    std::uint64_t rows() const { return cells / std::uint64_t(extent[0]); }
};

// Advances the cell vector of directions 1 and up to the next row (direction 1 fastest).
void next_row(const Box& box, std::vector<std::uint64_t>& x) {
    for (std::uint64_t i = 1; i < box.d && ++x[i] == std::uint64_t(box.extent[i]); ++i) x[i] = 0;
}

// Site coordinates: component j of site s in cell x is M(j,0)·v0 + M(j,1)·v1 + …, left to right,
// each product rounded, with v_i = x_i + f_i. Summing in that one order (the direction-0 product
// first, then directions 1, 2, ... in turn) is what makes a coordinate the same bits however the
// graph is built. The products of directions 1 and up are the same along a row, so they are
// computed once per row; the sums are still made in that order from those very products.
// D is the dimension when known at compile time, 0 for any dimension.
template <std::uint64_t D>
void fill_sites(const Box& box, const Basis& basis, const Unitcell& cell, double* out,
                std::int32_t* type_out) {
    const std::uint64_t d = D ? D : box.d;
    const std::uint64_t n = cell.num_sites();
    const std::uint64_t e0 = std::uint64_t(box.extent[0]);
    const std::vector<double>& m = basis.column_major();  // M(j, i) = m[j + i·d]
    std::vector<double> f(n * d), tail(n * d * (d - 1));
    std::vector<std::int32_t> types(n);
    for (std::uint64_t s = 0; s < n; ++s) {
        auto c = cell.coordinate(s);
        for (std::uint64_t i = 0; i < d; ++i) f[s * d + i] = c[i];
        types[s] = cell.site_type(s);
    }
    std::vector<std::uint64_t> x(d, 0);
    const std::uint64_t rows = box.rows();
    for (std::uint64_t r = 0; r < rows; ++r) {
        // tail[(s·d + j)·(d−1) + i − 1] = M(j, i)·v_i for i ≥ 1
        double* t = tail.data();
        for (std::uint64_t s = 0; s < n; ++s)
            for (std::uint64_t j = 0; j < d; ++j)
                for (std::uint64_t i = 1; i < d; ++i)
                    *t++ = m[j + i * d] * (double(std::int64_t(x[i])) + f[s * d + i]);
        for (std::uint64_t x0 = 0; x0 < e0; ++x0) {
            const double c0 = double(std::int64_t(x0));  // x0 < 2^63: exact, as from unsigned
            const double* tt = tail.data();
            for (std::uint64_t s = 0; s < n; ++s) {
                const double v0 = c0 + f[s * d];
                for (std::uint64_t j = 0; j < d; ++j) {
                    double sum = m[j] * v0;
                    for (std::uint64_t i = 1; i < d; ++i) sum += *tt++;
                    *out++ = sum;
                }
                *type_out++ = types[s];
            }
        }
        next_row(box, x);
    }
}

// For the row of cells at x (directions 1 and up): per plan, whether its bond exists in the row
// and the part of the target cell index that directions 1 and up contribute.
void enter_row(const Box& box, const std::vector<BondPlan>& plans, const std::vector<std::uint64_t>& x,
               std::vector<std::uint8_t>& inside, std::vector<std::uint64_t>& base) {
    for (std::size_t k = 0; k < plans.size(); ++k) {
        const BondPlan& p = plans[k];
        std::uint64_t tc = 0;
        bool in = true;
        for (std::uint64_t i = 1; i < box.d; ++i) {
            const std::uint64_t e = std::uint64_t(box.extent[i]);
            std::uint64_t y;
            if (box.boundary[i] == Boundary::Periodic) {
                y = x[i] + std::uint64_t(p.shift[i]);  // both below e < 2^63: no wrap
                if (y >= e) y -= e;
            } else {
                std::int64_t yi = std::int64_t(x[i]) + p.shift[i];  // |shift| < e: no overflow
                if (yi < 0 || std::uint64_t(yi) >= e) {
                    in = false;
                    break;
                }
                y = std::uint64_t(yi);
            }
            tc += y * box.stride[i];
        }
        inside[k] = in;
        base[k] = tc;
    }
}

// Calls visit(u, w, type) for every bond of the lattice in creation order: by cell index, and
// within a cell in unit-cell bond order, leaving out dropped bonds and self loops.
template <class Visit>
void walk_bonds(const Box& box, std::uint64_t n, const std::vector<BondPlan>& plans, Visit&& visit) {
    const std::uint64_t d = box.d;
    const std::uint64_t e0 = std::uint64_t(box.extent[0]);
    const bool periodic0 = box.boundary[0] == Boundary::Periodic;
    const std::size_t np = plans.size();
    std::vector<std::uint8_t> inside(np);  // per plan, for the current row: see enter_row
    std::vector<std::uint64_t> base(np);
    std::vector<std::uint64_t> x(d, 0);
    // What the innermost loop reads of each plan, side by side.
    struct Step {
        std::int64_t shift0;
        std::uint64_t source, target;
        std::int32_t type;
    };
    std::vector<Step> steps(np);
    for (std::size_t k = 0; k < np; ++k)
        steps[k] = {plans[k].shift[0], plans[k].source, plans[k].target, plans[k].type};
    const std::uint64_t rows = box.rows();
    std::uint64_t c = 0;
    for (std::uint64_t r = 0; r < rows; ++r) {
        enter_row(box, plans, x, inside, base);
        for (std::uint64_t x0 = 0; x0 < e0; ++x0, ++c) {
            for (std::size_t k = 0; k < np; ++k) {
                if (!inside[k]) continue;
                const Step& p = steps[k];
                std::uint64_t y0;
                if (periodic0) {
                    y0 = x0 + std::uint64_t(p.shift0);
                    if (y0 >= e0) y0 -= e0;
                } else {
                    std::int64_t yi = std::int64_t(x0) + p.shift0;
                    if (yi < 0 || std::uint64_t(yi) >= e0) continue;
                    y0 = std::uint64_t(yi);
                }
                const std::uint64_t u = c * n + p.source, w = (base[k] + y0) * n + p.target;
                if (u == w) continue;
                visit(u, w, p.type);
            }
        }
        next_row(box, x);
    }
}

// The box of cells for the extent. Requires d >= 1 for walking, but is sized for any d.
Box make_box(std::span<const std::int64_t> extent, std::span<const Boundary> boundary) {
    const std::uint64_t d = extent.size();
    Box box{d, extent, boundary, std::vector<std::uint64_t>(d), 1};
    for (std::uint64_t i = 0; i < d; ++i) {
        box.stride[i] = box.cells;
        box.cells = checked_mul(box.cells, std::uint64_t(extent[i]), "lattice cells");
    }
    return box;
}

// The bonds that exist somewhere in the box, each reduced to its plan, with the total count and
// whether every one of them exists in every cell.
struct Bonds {
    std::vector<BondPlan> plans;
    std::uint64_t count = 0;
    bool uniform = true;
};

Bonds plan_bonds(const Unitcell& cell, const Box& box) {
    const std::uint64_t d = box.d;
    Bonds bonds;
    for (std::uint64_t k = 0; k < cell.num_bonds(); ++k) {
        const Unitcell::Bond& ub = cell.bond(k);
        auto o = cell.bond_offset(k);
        BondPlan plan{ub.source, ub.target, ub.type, 1, std::vector<std::int64_t>(d)};
        bool stays = true;  // the target cell is the source cell in every direction
        for (std::uint64_t i = 0; i < d; ++i) {
            const std::int64_t e = box.extent[i];
            if (box.boundary[i] == Boundary::Periodic) {
                plan.shift[i] = std::int64_t(residue(o[i], e));
                stays = stays && plan.shift[i] == 0;
            } else {
                std::uint64_t m = magnitude(o[i]);
                plan.count = m >= std::uint64_t(e) ? 0 : plan.count * (std::uint64_t(e) - m);
                plan.shift[i] = plan.count ? o[i] : 0;
                stays = stays && o[i] == 0;
                continue;
            }
            plan.count *= std::uint64_t(e);
        }
        if (stays && ub.source == ub.target) plan.count = 0;  // a self loop in every cell
        if (plan.count == 0) continue;
        bonds.uniform = bonds.uniform && plan.count == box.cells;
        bonds.count = checked_add(bonds.count, plan.count, "lattice bonds");
        bonds.plans.push_back(std::move(plan));
    }
    return bonds;
}

// Site arrays, bond arrays and the adjacency all exist at the end, so their sum is guarded, at
// the index width the graph will use.
void guard_lattice(std::uint64_t d, std::uint64_t sites, std::uint64_t bonds, std::uint64_t index) {
    const std::uint64_t site_bytes =
        guard_bytes(sites,
                    checked_add(checked_mul(d, sizeof(double), "lattice coordinates"),
                                sizeof(std::int32_t) + index, "lattice sites"),
                    "lattice sites");
    const std::uint64_t bond_bytes =
        guard_bytes(bonds, 2 * index + sizeof(std::int32_t) + 2 * 2 * index, "lattice bonds");
    guard_total(checked_add(site_bytes, bond_bytes, "lattice graph"), "lattice graph");
}

void fill_site_arrays(const Box& box, const Basis& basis, const Unitcell& cell, double* coords,
                      std::int32_t* types) {
    const std::uint64_t n = cell.num_sites();
    switch (box.d) {
        case 0:
            for (std::uint64_t s = 0; s < n; ++s) types[s] = cell.site_type(s);
            break;
        case 1: fill_sites<1>(box, basis, cell, coords, types); break;
        case 2: fill_sites<2>(box, basis, cell, coords, types); break;
        case 3: fill_sites<3>(box, basis, cell, coords, types); break;
        default: fill_sites<0>(box, basis, cell, coords, types); break;
    }
}

// dst[k] = src[k] + shift for k < count, in a loop the compiler vectorises. Every value written is
// an index in the lattice, so it fits the width.
template <class T>
void shifted_copy(T* __restrict dst, const T* __restrict src, std::uint64_t count, T shift) {
    for (std::uint64_t k = 0; k < count; ++k) dst[k] = src[k] + shift;
}

template <class I>
void shifted_copy(Adjacent<I>* __restrict dst, const Adjacent<I>* __restrict src, std::uint64_t count,
                  I neighbor_shift, I bond_shift) {
    for (std::uint64_t k = 0; k < count; ++k) {
        dst[k].neighbor = src[k].neighbor + neighbor_shift;
        dst[k].bond = src[k].bond + bond_shift;
    }
}

// A uniform lattice (every bond in every cell), in site order, each array written in one
// sequential pass. Along a row of cells, as long as no bond changes whether it wraps at the
// boundary of direction 0, moving one cell on adds n to every site index and np (the bonds per
// cell) to every bond index, and keeps each site's items in the order they were. So each such
// segment of a row works out its first cell in full (every bond end, then each site's items in
// bond order), makes a block of a few cells from it, and writes the segment as shifted copies of
// that block: the compiler vectorises the copies, and the block stays in the cache.
template <class I>
void list_uniform(const Box& box, std::uint64_t n, const std::vector<BondPlan>& plans,
                  AdjacencyBuilder<I>& builder, I* ends, std::int32_t* types) {
    const std::uint64_t np = plans.size(), e0 = std::uint64_t(box.extent[0]);
    // Every bond end as a plan from the site it is seen from (an incoming end with its shift
    // reversed), grouped by unit-cell site; `last[t]` counts the ends of sites 0..t.
    struct End {
        std::uint64_t site, bond;
        bool outgoing;
    };
    std::vector<BondPlan> ways;
    std::vector<End> ends_of;
    std::vector<std::uint64_t> last(n);
    for (std::uint64_t t = 0; t < n; ++t) {
        for (std::uint64_t k = 0; k < np; ++k) {
            const BondPlan& p = plans[k];
            if (p.source == t) {
                ways.push_back(p);
                ends_of.push_back({t, k, true});
            }
            if (p.target == t) {
                BondPlan back{p.target, p.source, p.type, p.count, p.shift};
                for (std::uint64_t i = 0; i < box.d; ++i)  // uniform: open shifts are 0
                    if (back.shift[i] != 0) back.shift[i] = box.extent[i] - back.shift[i];
                ways.push_back(std::move(back));
                ends_of.push_back({t, k, false});
            }
        }
        last[t] = ways.size();
    }
    const std::uint64_t per_cell = ways.size();
    MORVANE_EXPECT(per_cell == 2 * np, "lattice bond count");

    // Where wrapping changes along a row: where y0 = x0 + shift0 first reaches e0.
    std::vector<std::uint64_t> cuts{0, e0};
    for (const BondPlan& w : ways)
        if (w.shift[0] != 0) cuts.push_back(e0 - std::uint64_t(w.shift[0]));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    // The block: up to `cells` cells, about a thousand items or sites (it stays in the cache).
    const std::uint64_t cells = std::max<std::uint64_t>(1, 1024 / std::max({per_cell, n, std::uint64_t(1)}));
    std::vector<Adjacent<I>> items(cells * per_cell);
    std::vector<I> bond_ends(cells * 2 * np);
    std::vector<std::int32_t> bond_types(cells * np);
    std::vector<std::uint64_t> item_ends(cells * n);  // per site of the block, its items' end
    for (std::uint64_t i = 0; i < cells; ++i) {
        for (std::uint64_t k = 0; k < np; ++k) bond_types[i * np + k] = plans[k].type;
        for (std::uint64_t t = 0; t < n; ++t) item_ends[i * n + t] = i * per_cell + last[t];
    }

    std::vector<std::uint8_t> inside(per_cell);
    std::vector<std::uint64_t> base(per_cell);
    std::vector<std::uint64_t> x(box.d, 0);
    const std::uint64_t rows = box.rows();
    for (std::uint64_t r = 0, row_start = 0; r < rows; ++r, row_start += e0) {
        enter_row(box, ways, x, inside, base);
        for (std::size_t g = 0; g + 1 < cuts.size(); ++g) {
            const std::uint64_t first = row_start + cuts[g], length = cuts[g + 1] - cuts[g];
            for (std::uint64_t j = 0; j < per_cell; ++j) {
                std::uint64_t y0 = cuts[g] + std::uint64_t(ways[j].shift[0]);
                if (y0 >= e0) y0 -= e0;
                const std::uint64_t other = base[j] + y0, neighbor = other * n + ways[j].target;
                const End& end = ends_of[j];
                const std::uint64_t bond = (end.outgoing ? first : other) * np + end.bond;
                items[j] = {I(neighbor), I(bond)};
                if (end.outgoing) {
                    bond_ends[2 * end.bond] = I(first * n + end.site);
                    bond_ends[2 * end.bond + 1] = I(neighbor);
                }
            }
            for (std::uint64_t t = 0, begin = 0; t < n; begin = last[t++])
                std::sort(items.begin() + begin, items.begin() + last[t],
                          [](const Adjacent<I>& a, const Adjacent<I>& b) { return a.bond < b.bond; });
            const std::uint64_t block = std::min(cells, length);
            for (std::uint64_t i = 1; i < block; ++i) {
                shifted_copy(items.data() + i * per_cell, items.data(), per_cell, I(i * n), I(i * np));
                shifted_copy(bond_ends.data() + i * 2 * np, bond_ends.data(), 2 * np, I(i * n));
            }
            for (std::uint64_t done = 0; done < length; done += block) {
                const std::uint64_t now = std::min(block, length - done), c = first + done;
                Adjacent<I>* out = builder.next_sites(now * n, item_ends.data());
                shifted_copy(out, items.data(), now * per_cell, I(done * n), I(done * np));
                shifted_copy(ends + 2 * np * c, bond_ends.data(), now * 2 * np, I(done * n));
                std::copy_n(bond_types.data(), now * np, types + np * c);
            }
        }
        next_row(box, x);
    }
}

// Bond ends, bond types and the adjacency, written together in one walk so that the ends are
// never read back: site by site for a uniform lattice, else bond by bond after counting degrees.
template <class I>
IndexArrays<I> place_bonds(const Box& box, std::uint64_t n, std::uint64_t sites, const Bonds& bonds,
                           std::int32_t* bond_types) {
    const std::uint64_t m = bonds.count;
    IndexArrays<I> a{BigVector<I>(2 * m), BigVector<I>(sites + 1), BigVector<Adjacent<I>>(2 * m)};
    AdjacencyBuilder<I> builder(sites, 2 * m, a.offsets.data(), a.adjacency.data());
    if (box.d > 0 && bonds.uniform) {
        MORVANE_EXPECT(m % box.cells == 0 && m / box.cells == bonds.plans.size(), "lattice bond count");
        list_uniform(box, n, bonds.plans, builder, a.edges.data(), bond_types);
        builder.finish();
        return a;
    }

    builder.clear_degrees();
    if (box.d == 0) {
        // One cell: every kept bond joins two different sites (self loops were left out above).
        for (const BondPlan& p : bonds.plans) builder.count(p.source, p.target);
    } else {
        walk_bonds(box, n, bonds.plans,
                   [&](std::uint64_t u, std::uint64_t w, std::int32_t) { builder.count(u, w); });
    }
    builder.degrees_to_starts();

    // The writer holds its own copies of the pointers, so that they stay in registers in the walk.
    struct Place {
        I* ends;
        std::int32_t* types;
        AdjacencyBuilder<I> builder;
        std::uint64_t made, expected;
        void operator()(std::uint64_t u, std::uint64_t w, std::int32_t type) {
            MORVANE_EXPECT(made < expected, "lattice bond count");
            ends[2 * made] = I(u);
            ends[2 * made + 1] = I(w);
            types[made] = type;
            builder.place(u, w, made);
            ++made;
        }
    } place{a.edges.data(), bond_types, builder, 0, m};
    if (box.d == 0) {
        for (const BondPlan& p : bonds.plans) place(p.source, p.target, p.type);
    } else {
        walk_bonds(box, n, bonds.plans, place);
    }
    MORVANE_EXPECT(place.made == m, "lattice bond count");
    place.builder.finish();
    return a;
}

}  // namespace

Graph Graph::from_basis_unitcell_extent(const Basis& basis, const Unitcell& cell,
                                        std::span<const std::int64_t> extent,
                                        std::span<const Boundary> boundary) {
    const std::uint64_t d = cell.dimension();
    MORVANE_EXPECT(d == basis.dimension(), "dimension mismatch");
    MORVANE_EXPECT(d == extent.size(), "dimension mismatch");
    MORVANE_EXPECT(d == boundary.size(), "dimension mismatch");
    for (std::int64_t e : extent) MORVANE_EXPECT(e > 0, "extent must be positive");

    const Box box = make_box(extent, boundary);
    const std::uint64_t n = cell.num_sites();
    const std::uint64_t sites = checked_mul(box.cells, n, "lattice sites");
    const Bonds bonds = plan_bonds(cell, box);
    const std::uint64_t entries = checked_mul(bonds.count, 2, "lattice bonds");
    const bool narrow = fits_narrow(sites, entries);
    guard_lattice(d, sites, bonds.count, narrow ? sizeof(std::uint32_t) : sizeof(std::uint64_t));

    // Without sites there are no bonds either, however many cells there are: nothing to visit.
    if (sites == 0) return Graph(d);

    BigVector<double> coords(sites * d);
    BigVector<std::int32_t> types(sites);
    fill_site_arrays(box, basis, cell, coords.data(), types.data());

    BigVector<std::int32_t> bond_types(bonds.count);
    if (narrow) {
        auto indices = place_bonds<std::uint32_t>(box, n, sites, bonds, bond_types.data());
        return Graph(d, sites, std::move(coords), std::move(types), std::move(indices),
                     std::move(bond_types));
    }
    auto indices = place_bonds<std::uint64_t>(box, n, sites, bonds, bond_types.data());
    return Graph(d, sites, std::move(coords), std::move(types), std::move(indices), std::move(bond_types));
}

Graph Graph::from_basis_unitcell_length(const Basis& basis, const Unitcell& cell, std::int64_t length,
                                        Boundary boundary) {
    const std::uint64_t d = cell.dimension();
    guard_bytes(d, sizeof(std::int64_t) + sizeof(Boundary), "lattice extent");
    std::vector<std::int64_t> extent(d, length);
    std::vector<Boundary> kinds(d, boundary);
    return from_basis_unitcell_extent(basis, cell, extent, kinds);
}

Graph Graph::simple(std::uint64_t dimension, std::int64_t length) {
    return from_basis_unitcell_length(Basis::simple(dimension), Unitcell::simple(dimension), length,
                                      Boundary::Periodic);
}

}  // namespace morvane
