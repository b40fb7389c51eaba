// Graph's lattice constructors: arguments converted in order, then checked with their own
// messages, then the construction runs under containment.
#include "graph_lattice.hpp"

#include "classes.hpp"
#include "frame/callable.hpp"
#include "frame/convert.hpp"
#include "frame/guard.hpp"

namespace morvane::py {

namespace {

// Raises ValueError when the basis and the unitcell differ in dimension. Both basis-and-unitcell
// constructors call it only after every argument has been converted, so a conversion error is
// reported before any mismatch.
void check_dimensions(const Basis& basis, const Unitcell& cell) {
    if (basis.dimension() != cell.dimension())
        raise(PyExc_ValueError, "basis and unitcell dimensions must match");
}

using Simple = Callable<Graph, "simple(dim, length)">;
PyObject* simple(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(Simple::signature, args, n, kw);
        std::uint64_t dim = to_u64(a, 0), length = to_u64(a, 1);
        // A length of zero is refused here, before the model is reached. `dim` gets no check at
        // this layer and goes to the model as converted.
        if (length == 0) raise(PyExc_ValueError, "length must be positive");
        // A length of 2^63 or more is negative as a cell count: the model refuses it.
        return wrap(run_contained([&] { return Graph::simple(dim, std::int64_t(length)); }));
    });
}

using Extent = Callable<Graph, "from_basis_unitcell_extent(basis, unitcell, extent, boundary)">;
PyObject* from_basis_unitcell_extent(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(Extent::signature, args, n, kw);
        auto basis = to_object<Basis>(a, 0);
        auto cell = to_object<Unitcell>(a, 1);
        std::vector<std::int64_t> extent = to_int_seq(a, 2);
        std::vector<Boundary> boundary = to_boundary_seq(a, 3);
        // `d` is the unitcell's dimension. Extent and boundary must each have one entry per
        // dimension: a 2-dimensional cell takes an extent such as [4, 3] and two boundaries.
        const std::uint64_t d = cell->dimension();
        // Checks run in a fixed order: basis against unitcell, then extent length, then boundary
        // length, then extent values. A call that is wrong in several ways reports the first of
        // these.
        check_dimensions(*basis, *cell);
        if (extent.size() != d) raise(PyExc_ValueError, dimension_mismatch("extent", d, extent.size()));
        if (boundary.size() != d) raise(PyExc_ValueError, "boundary dimension must match unitcell dimension");
        // Each extent entry must be at least 1. With [4, 0], the 0 raises before anything is
        // built.
        for (std::int64_t e : extent)
            if (e <= 0) raise(PyExc_ValueError, "extent values must be positive");
        // The construction runs under run_contained only after every check has passed.
        return wrap(run_contained(
            [&] { return Graph::from_basis_unitcell_extent(*basis, *cell, extent, boundary); }));
    });
}

using Length = Callable<Graph, "from_basis_unitcell_length(basis, unitcell, length, boundary)">;
PyObject* from_basis_unitcell_length(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(Length::signature, args, n, kw);
        auto basis = to_object<Basis>(a, 0);
        auto cell = to_object<Unitcell>(a, 1);
        std::uint64_t length = to_u64(a, 2);
        // This form takes one Boundary rather than a sequence, unlike the extent form.
        Boundary boundary = to_boundary(a, 3);
        check_dimensions(*basis, *cell);
        if (length == 0) raise(PyExc_ValueError, "length must be positive");
        return wrap(run_contained([&] {
            // The length goes through the same narrowing to int64 as in `simple`.
            return Graph::from_basis_unitcell_length(*basis, *cell, std::int64_t(length), boundary);
        }));
    });
}

}  // namespace

// Each entry joins a function to the Callable whose signature string it binds against.
PyMethodDef graph_simple_entry() { return method<Simple>(simple); }
PyMethodDef graph_from_basis_unitcell_extent_entry() { return method<Extent>(from_basis_unitcell_extent); }
PyMethodDef graph_from_basis_unitcell_length_entry() { return method<Length>(from_basis_unitcell_length); }

}  // namespace morvane::py
