// Lattice graphs: a unit cell repeated over a box of cells, placed by a basis, with bonds wrapped
// at periodic boundaries and dropped at open ones. Every size is computed exactly before anything
// is allocated, then the flat arrays are filled in one pass and the adjacency in one more.
#include <vector>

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
    std::uint64_t count;                 // cells in which the bond exists
    std::vector<std::int64_t> shift;     // periodic: residue in [0, e); open: the offset, |o| < e
};

// Least non-negative residue of o modulo e (> 0), exact for every 64-bit o.
std::uint64_t residue(std::int64_t o, std::int64_t e) {
    __int128 r = (__int128(o) % e + e) % e;
    return std::uint64_t(r);
}

std::uint64_t magnitude(std::int64_t o) { return o < 0 ? std::uint64_t(0) - std::uint64_t(o) : std::uint64_t(o); }

}  // namespace

Graph Graph::from_basis_unitcell_extent(const Basis& basis, const Unitcell& cell, std::span<const std::int64_t> extent,
                                        std::span<const Boundary> boundary) {
    const std::uint64_t d = cell.dimension();
    MORVANE_EXPECT(d == basis.dimension(), "dimension mismatch");
    MORVANE_EXPECT(d == extent.size(), "dimension mismatch");
    MORVANE_EXPECT(d == boundary.size(), "dimension mismatch");
    for (std::int64_t e : extent) MORVANE_EXPECT(e > 0, "extent must be positive");

    std::uint64_t cells = 1;
    std::vector<std::uint64_t> stride(d);
    for (std::uint64_t i = 0; i < d; ++i) {
        stride[i] = cells;
        cells = checked_mul(cells, std::uint64_t(extent[i]), "lattice cells");
    }
    const std::uint64_t n = cell.num_sites();
    const std::uint64_t sites = checked_mul(cells, n, "lattice sites");

    std::vector<BondPlan> plans;
    std::uint64_t bonds = 0;
    for (std::uint64_t k = 0; k < cell.num_bonds(); ++k) {
        const Unitcell::Bond& ub = cell.bond(k);
        auto o = cell.bond_offset(k);
        BondPlan plan{ub.source, ub.target, ub.type, 1, std::vector<std::int64_t>(d)};
        bool stays = true;  // the target cell is the source cell in every direction
        for (std::uint64_t i = 0; i < d; ++i) {
            const std::int64_t e = extent[i];
            if (boundary[i] == Boundary::Periodic) {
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
        bonds = checked_add(bonds, plan.count, "lattice bonds");
        plans.push_back(std::move(plan));
    }

    // Site arrays, bond arrays and the adjacency all exist at the end, so guard their sum.
    const std::uint64_t site_bytes =
        guard_bytes(sites, checked_add(checked_mul(d, sizeof(double), "lattice coordinates"),
                                       sizeof(std::int32_t) + sizeof(std::uint64_t), "lattice sites"),
                    "lattice sites");
    const std::uint64_t bond_bytes =
        guard_bytes(bonds, 2 * sizeof(std::uint64_t) + sizeof(std::int32_t) + 2 * sizeof(Entry), "lattice bonds");
    guard_total(checked_add(site_bytes, bond_bytes, "lattice graph"), "lattice graph");

    BigVector<double> coords(sites * d);
    BigVector<std::int32_t> types(sites);
    BigVector<std::uint64_t> edges(2 * bonds);
    BigVector<std::int32_t> bond_types(bonds);

    std::vector<std::uint64_t> x(d, 0);   // cell vector, direction 0 fastest
    std::vector<double> v(d);
    double* out = coords.data();
    std::int32_t* type_out = types.data();
    for (std::uint64_t c = 0; c < cells; ++c) {
        for (std::uint64_t s = 0; s < n; ++s) {
            auto f = cell.coordinate(s);
            for (std::uint64_t i = 0; i < d; ++i) v[i] = double(x[i]) + f[i];
            // Component j = M(j,0)·v0 + M(j,1)·v1 + …, left to right, each product rounded.
            for (std::uint64_t j = 0; j < d; ++j) {
                double sum = basis.element(j, 0) * v[0];
                for (std::uint64_t i = 1; i < d; ++i) sum += basis.element(j, i) * v[i];
                *out++ = sum;
            }
            *type_out++ = cell.site_type(s);
        }
        for (std::uint64_t i = 0; i < d && ++x[i] == std::uint64_t(extent[i]); ++i) x[i] = 0;
    }

    std::uint64_t* e_out = edges.data();
    std::int32_t* bt_out = bond_types.data();
    std::uint64_t made = 0;
    std::fill(x.begin(), x.end(), 0);
    for (std::uint64_t c = 0; c < cells; ++c) {
        for (const BondPlan& p : plans) {
            std::uint64_t tc = 0;
            bool inside = true;
            for (std::uint64_t i = 0; i < d; ++i) {
                const std::uint64_t e = std::uint64_t(extent[i]);
                std::uint64_t y;
                if (boundary[i] == Boundary::Periodic) {
                    y = x[i] + std::uint64_t(p.shift[i]);  // both below e < 2^63: no wrap
                    if (y >= e) y -= e;
                } else {
                    std::int64_t yi = std::int64_t(x[i]) + p.shift[i];  // |shift| < e: no overflow
                    if (yi < 0 || std::uint64_t(yi) >= e) {
                        inside = false;
                        break;
                    }
                    y = std::uint64_t(yi);
                }
                tc += y * stride[i];
            }
            if (!inside) continue;
            const std::uint64_t u = c * n + p.source, w = tc * n + p.target;
            if (u == w) continue;
            MORVANE_EXPECT(made < bonds, "lattice bond count");
            *e_out++ = u;
            *e_out++ = w;
            *bt_out++ = p.type;
            ++made;
        }
        for (std::uint64_t i = 0; i < d && ++x[i] == std::uint64_t(extent[i]); ++i) x[i] = 0;
    }
    MORVANE_EXPECT(made == bonds, "lattice bond count");

    Graph g(d);
    g.num_sites_ = sites;
    g.coordinates_ = std::move(coords);
    g.site_types_ = std::move(types);
    g.edges_ = std::move(edges);
    g.bond_types_ = std::move(bond_types);
    g.build_adjacency();
    return g;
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
