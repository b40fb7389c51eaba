// Lattice graphs: a unit cell repeated over a box of cells, placed by a basis, with bonds wrapped
// at periodic boundaries and dropped at open ones. The construction goes in steps: plan the bonds,
// guard the sizes (every size is computed exactly before anything is allocated), fill the sites
// in one pass, and place the bonds (lattice_bonds.cpp), writing the bond arrays and the adjacency
// in one more.
//
// Both passes walk the cells row by row: a row is a run of cells along direction 0 (which varies
// fastest), so everything that depends only on directions 1 and up is worked out once per row.
#include <algorithm>
#include <vector>

#include "basis.hpp"
#include "contract.hpp"
#include "graph.hpp"
#include "lattice_bonds.hpp"
#include "unitcell.hpp"

namespace morvane {

namespace {

using lattice::Bonds;
using lattice::Box;

// What a row's fill reads, held where the loop can keep it: copied into a local array where
// its size K is known at compile time (stores through the output pointer could otherwise alias
// it, and it would be read again on every site), read in place where K = 0 (known only at run
// time).
template <class T, std::uint64_t K>
struct Held {
    explicit Held(const T* values) { std::copy_n(values, K, held); }
    T operator[](std::uint64_t k) const { return held[k]; }
    T held[K];
};

template <class T>
struct Held<T, 0> {
    explicit Held(const T* values) : held(values) {}
    T operator[](std::uint64_t k) const { return held[k]; }
    const T* held;
};

// One row's inputs: M(j, 0) for each j, and per site its type, v0's fraction f_0, and the
// products M(j, i)·v_i of directions i >= 1 at tail[(s·d + j)·(d − 1) + i − 1].
struct RowInputs {
    std::uint64_t d, n, e0;
    const double *m0, *f0, *tail;
    const std::int32_t* types;
};

// One row of cells of n sites each in d dimensions: D and N are d and n where known at compile
// time (and then every factor stays in a register), 0 where known only at run time.
template <std::uint64_t D, std::uint64_t N>
void fill_row(const RowInputs& in, double*& out, std::int32_t*& type_out) {
    constexpr std::uint64_t tail_size = D == 0 ? 0 : N * D * (D - 1);
    const std::uint64_t d = D ? D : in.d, n = N ? N : in.n;
    const Held<double, D> m0(in.m0);
    const Held<double, N> f0(in.f0);
    const Held<double, tail_size> tail(in.tail);
    const Held<std::int32_t, N> types(in.types);
    double* o = out;
    std::int32_t* t = type_out;
    for (std::uint64_t x0 = 0; x0 < in.e0; ++x0) {
        const double c0 = double(std::int64_t(x0));  // x0 < 2^63: exact, as from unsigned
        for (std::uint64_t s = 0, k = 0; s < n; ++s) {
            const double v0 = c0 + f0[s];
            for (std::uint64_t j = 0; j < d; ++j) {
                double sum = m0[j] * v0;
                for (std::uint64_t i = 1; i < d; ++i) sum += tail[k++];
                *o++ = sum;
            }
            *t++ = types[s];
        }
    }
    out = o;
    type_out = t;
}

using RowFill = void (*)(const RowInputs&, double*&, std::int32_t*&);

// The row fill for n sites per cell in dimension D (0: any): the common small cells have their
// own, every other n the one for any.
template <std::uint64_t D>
RowFill row_fill(std::uint64_t n) {
    if constexpr (D != 0) {
        switch (n) {
            case 1: return fill_row<D, 1>;
            case 2: return fill_row<D, 2>;
            case 3: return fill_row<D, 3>;
            default: break;
        }
    }
    return fill_row<D, 0>;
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
    const std::vector<double>& m = basis.column_major();  // M(j, i) = m[j + i·d]
    std::vector<double> f(n * d), f0(n), tail(n * d * (d - 1));
    std::vector<std::int32_t> types(n);
    for (std::uint64_t s = 0; s < n; ++s) {
        auto c = cell.coordinate(s);
        for (std::uint64_t i = 0; i < d; ++i) f[s * d + i] = c[i];
        f0[s] = f[s * d];
        types[s] = cell.site_type(s);
    }
    const RowFill fill = row_fill<D>(n);
    const RowInputs in{d, n, std::uint64_t(box.extent[0]), m.data(), f0.data(), tail.data(), types.data()};
    std::vector<std::uint64_t> x(d, 0);
    const std::uint64_t rows = box.rows();
    for (std::uint64_t r = 0; r < rows; ++r, lattice::next_row(box, x)) {
        double* t = tail.data();
        for (std::uint64_t s = 0; s < n; ++s)
            for (std::uint64_t j = 0; j < d; ++j)
                for (std::uint64_t i = 1; i < d; ++i)
                    *t++ = m[j + i * d] * (double(std::int64_t(x[i])) + f[s * d + i]);
        fill(in, out, type_out);
    }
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

}  // namespace

Graph Graph::from_basis_unitcell_extent(const Basis& basis, const Unitcell& cell,
                                        std::span<const std::int64_t> extent,
                                        std::span<const Boundary> boundary) {
    const std::uint64_t d = cell.dimension();
    MORVANE_EXPECT(d == basis.dimension(), "dimension mismatch");
    MORVANE_EXPECT(d == extent.size(), "dimension mismatch");
    MORVANE_EXPECT(d == boundary.size(), "dimension mismatch");
    for (std::int64_t e : extent) MORVANE_EXPECT(e > 0, "extent must be positive");

    const Box box = lattice::make_box(extent, boundary);
    const std::uint64_t n = cell.num_sites();
    const std::uint64_t sites = checked_mul(box.cells, n, "lattice sites");
    const Bonds bonds = lattice::plan_bonds(cell, box);
    const std::uint64_t entries = checked_mul(bonds.count, 2, "lattice bonds");
    const bool narrow = fits_narrow(sites, entries);
    guard_lattice(d, sites, bonds.count, narrow ? sizeof(std::uint32_t) : sizeof(std::uint64_t));

    // Without sites there are no bonds either, however many cells there are: nothing to visit.
    if (sites == 0) return Graph(d);

    BigVector<double> coords(sites * d);
    BigVector<std::int32_t> types(sites);
    fill_site_arrays(box, basis, cell, coords.data(), types.data());

    BigVector<std::int32_t> bond_types(bonds.count);
    return at_index_width(narrow, [&](auto index) {
        auto indices = lattice::place_bonds<decltype(index)>(box, n, sites, bonds, bond_types.data());
        return Graph(d, sites, std::move(coords), std::move(types), std::move(indices),
                     std::move(bond_types));
    });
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
