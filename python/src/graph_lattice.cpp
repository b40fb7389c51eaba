// Graph's lattice constructors: arguments converted in order, then checked with their own
// messages, then the construction runs under containment.
#include <string>

#include "classes.hpp"
#include "frame/convert.hpp"
#include "frame/guard.hpp"
#include "members.hpp"

namespace morvane::py {

namespace {

const Signature kSimple{"Graph.simple()", {"dim", "length"}, 2, 2};
const Signature kExtent{"Graph.from_basis_unitcell_extent()", {"basis", "unitcell", "extent", "boundary"}, 4, 4};
const Signature kLength{"Graph.from_basis_unitcell_length()", {"basis", "unitcell", "length", "boundary"}, 4, 4};

void check_dimensions(const Basis& basis, const Unitcell& cell) {
    if (basis.dimension() != cell.dimension()) raise(PyExc_ValueError, "basis and unitcell dimensions must match");
}

}  // namespace

PyObject* graph_simple(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(kSimple, args, n, kw);
        std::uint64_t dim = to_u64(a, 0), length = to_u64(a, 1);
        if (length == 0) raise(PyExc_ValueError, "length must be positive");
        // A length of 2^63 or more is negative as a cell count: the model refuses it.
        return wrap(run_contained([&] { return Graph::simple(dim, std::int64_t(length)); }));
    });
}

PyObject* graph_from_basis_unitcell_extent(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(kExtent, args, n, kw);
        auto basis = to_object<Basis>(a, 0);
        auto cell = to_object<Unitcell>(a, 1);
        std::vector<std::int64_t> extent = to_int_seq(a, 2);
        std::vector<Boundary> boundary = to_boundary_seq(a, 3);
        const std::uint64_t d = cell->dimension();
        check_dimensions(*basis, *cell);
        if (extent.size() != d)
            raise(PyExc_ValueError, "extent dimension mismatch: expected " + std::to_string(d) + ", got " +
                                        std::to_string(extent.size()));
        if (boundary.size() != d) raise(PyExc_ValueError, "boundary dimension must match unitcell dimension");
        for (std::int64_t e : extent)
            if (e <= 0) raise(PyExc_ValueError, "extent values must be positive");
        return wrap(run_contained([&] { return Graph::from_basis_unitcell_extent(*basis, *cell, extent, boundary); }));
    });
}

PyObject* graph_from_basis_unitcell_length(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(kLength, args, n, kw);
        auto basis = to_object<Basis>(a, 0);
        auto cell = to_object<Unitcell>(a, 1);
        std::uint64_t length = to_u64(a, 2);
        Boundary boundary = to_boundary(a, 3);
        check_dimensions(*basis, *cell);
        if (length == 0) raise(PyExc_ValueError, "length must be positive");
        return wrap(run_contained([&] {
            return Graph::from_basis_unitcell_length(*basis, *cell, std::int64_t(length), boundary);
        }));
    });
}

}  // namespace morvane::py
