// The Basis class: constructor from rows, the identity, volume, the matrix as array and lists.
#include <string>

#include "classes.hpp"
#include "documents.hpp"
#include "frame/callable.hpp"
#include "frame/convert.hpp"
#include "frame/guard.hpp"
#include "frame/numpy.hpp"
#include "frame/reads.hpp"
#include "frame/result.hpp"

namespace morvane::py {

namespace {

// Rows of the matrix as Python hands them over: row i holds M(i, 0) … M(i, d−1).
std::vector<std::vector<double>> rows_of(const Basis& b) {
    // Used by matrix(). A dimension of 0 gives an empty list of rows.
    const std::uint64_t d = b.dimension();
    std::vector<std::vector<double>> rows(d, std::vector<double>(d));
    for (std::uint64_t i = 0; i < d; ++i)
        for (std::uint64_t j = 0; j < d; ++j) rows[i][j] = b.element(i, j);
    return rows;
}

using New = Callable<Basis, "Basis(matrix)">;
// Python gives the matrix as rows, while from_columns takes a column-major buffer, so element (i,
// j) goes to index i + j·r. For example, rows [[a, b], [c, d]] become [a, c, b, d].
PyObject* basis_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        Args a = bind(New::signature, args, kwargs);
        std::vector<std::vector<double>> rows = to_matrix(a, 0);
        // Every row must be as long as the number of rows. An empty list passes this check and
        // reaches from_columns with r = 0.
        const std::uint64_t r = rows.size();
        for (const auto& row : rows)
            if (row.size() != r) raise(PyExc_ValueError, "basis matrix must be square");
        std::vector<double> columns(r * r);
        for (std::uint64_t i = 0; i < r; ++i)
            for (std::uint64_t j = 0; j < r; ++j) columns[i + j * r] = rows[i][j];
        return wrap(run_contained([&] { return Basis::from_columns(r, r, std::move(columns)); }));
    });
}

using Simple = Callable<Basis, "simple(dim)">;
PyObject* simple(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(Simple::signature, args, n, kw);
        std::uint64_t d = to_u64(a, 0);
        return wrap(run_contained([&] { return Basis::simple(d); }));
    });
}

using Volume = Callable<Basis, "volume($self)">;
PyObject* volume(PyObject* self, PyObject*) {
    // Returns the Basis volume as a Python float.
    return guarded([&] { return new_float(peek_receiver<Basis>(self)->volume()); });
}

using Matrix = Callable<Basis, "matrix($self)">;
PyObject* matrix(PyObject* self, PyObject*) {
    // Builds a d×d array from rows_of, so row i holds element(i, 0) to element(i, d−1).
    return guarded([&] { return new_array_2d(rows_of(*read_receiver<Basis>(self))); });
}

using MatrixList = Callable<Basis, "matrix_list($self)">;
// Fills a row-major buffer at index i·d + j and hands it to new_nested_list with shape d×d. For
// example, with d = 2, element(1, 0) goes to index 2.
PyObject* matrix_list(PyObject* self, PyObject*) {
    return guarded([&] {
        auto b = read_receiver<Basis>(self);
        const std::uint64_t d = b->dimension();
        std::vector<double> row_major(d * d);
        for (std::uint64_t i = 0; i < d; ++i)
            for (std::uint64_t j = 0; j < d; ++j) row_major[i * d + j] = b->element(i, j);
        return new_nested_list(std::span<const double>(row_major), d, d);
    });
}

// The all-null entry ends the method table, as CPython requires.
PyMethodDef methods[] = {
    method<Simple>(simple),
    method<FromXml<Basis>>(from_xml<Basis>),
    method<FromXmlFile<Basis>>(from_xml_file<Basis>),
    method<ToXml<Basis>>(to_xml<Basis>),
    method<Volume>(volume),
    method<Matrix>(matrix),
    method<MatrixList>(matrix_list),
    {nullptr, nullptr, 0, nullptr},
};

// The read-only property, which repr shows too.
constexpr Count<Basis> kCounts[] = {{"dimension", &Basis::dimension}};
// The property getters are generated from kCounts, and the same table drives counts_repr.
auto properties = count_properties<Basis, kCounts>();

// The {0, nullptr} entry ends the slot list.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(New::doc)},
    {Py_tp_new, reinterpret_cast<void*>(basis_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Basis>)},
    {Py_tp_repr, reinterpret_cast<void*>(counts_repr<Basis, kCounts>)},
    {Py_tp_methods, methods},
    {Py_tp_getset, properties.data()},
    {0, nullptr},
};

}  // namespace

// Builds the type named builtins.Basis, with instances the size of Instance<Basis>, from `slots`,
// and passes it to keep_type together with made().
template <>
PyTypeObject* ClassOf<Basis>::make() {
    return keep_type(made(), make_type("builtins.Basis", int(sizeof(Instance<Basis>)), slots));
}

}  // namespace morvane::py
