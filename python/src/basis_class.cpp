// The Basis class: constructor from rows, the identity, volume, the matrix as array and lists.
#include <string>

#include "classes.hpp"
#include "frame/convert.hpp"
#include "frame/guard.hpp"
#include "frame/method.hpp"
#include "frame/numpy.hpp"
#include "frame/result.hpp"
#include "members.hpp"

namespace morvane::py {

namespace {

const Signature kNew{"Basis.__new__()", {"matrix"}, 1, 1};
const Signature kSimple{"Basis.simple()", {"dim"}, 1, 1};

// Rows of the matrix as Python hands them over: row i holds M(i, 0) … M(i, d−1).
std::vector<std::vector<double>> rows_of(const Basis& b) {
    const std::uint64_t d = b.dimension();
    std::vector<std::vector<double>> rows(d, std::vector<double>(d));
    for (std::uint64_t i = 0; i < d; ++i)
        for (std::uint64_t j = 0; j < d; ++j) rows[i][j] = b.element(i, j);
    return rows;
}

PyObject* basis_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        Args a = bind(kNew, args, kwargs);
        std::vector<std::vector<double>> rows = to_matrix(a, 0);
        const std::uint64_t r = rows.size();
        for (const auto& row : rows)
            if (row.size() != r) raise(PyExc_ValueError, "basis matrix must be square");
        std::vector<double> columns(r * r);
        for (std::uint64_t i = 0; i < r; ++i)
            for (std::uint64_t j = 0; j < r; ++j) columns[i + j * r] = rows[i][j];
        return wrap(run_contained([&] { return Basis::from_columns(r, r, std::move(columns)); }));
    });
}

PyObject* simple(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(kSimple, args, n, kw);
        std::uint64_t d = to_u64(a, 0);
        return wrap(run_contained([&] { return Basis::simple(d); }));
    });
}

PyObject* volume(PyObject* self, PyObject*) {
    return guarded([&] { return new_float(read_receiver<Basis>(self)->volume()); });
}

PyObject* matrix(PyObject* self, PyObject*) {
    return guarded([&] { return new_array_2d(rows_of(*read_receiver<Basis>(self))); });
}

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

PyObject* get_dimension(PyObject* self, void*) {
    return guarded([&] { return new_index(read_receiver<Basis>(self)->dimension()); });
}

PyObject* repr(PyObject* self) {
    return guarded([&] {
        return new_text("Basis(dimension=" + std::to_string(read_receiver<Basis>(self)->dimension()) + ")");
    });
}

PyMethodDef methods[] = {
    static_method("simple", simple, MORVANE_DOC("simple(dim)")),
    static_method("from_xml", basis_from_xml, MORVANE_DOC("from_xml(xml, name)")),
    static_method("from_xml_file", basis_from_xml_file, MORVANE_DOC("from_xml_file(path, name)")),
    fast_method("to_xml", basis_to_xml, MORVANE_DOC("to_xml($self, name)")),
    plain_method("volume", volume, MORVANE_DOC("volume($self)")),
    plain_method("matrix", matrix, MORVANE_DOC("matrix($self)")),
    plain_method("matrix_list", matrix_list, MORVANE_DOC("matrix_list($self)")),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef properties[] = {
    {"dimension", get_dimension, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(MORVANE_DOC("Basis(matrix)"))},
    {Py_tp_new, reinterpret_cast<void*>(basis_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Basis>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_methods, methods},
    {Py_tp_getset, properties},
    {0, nullptr},
};

}  // namespace

template <>
PyTypeObject* ClassOf<Basis>::make() {
    return keep_type(made, make_type("builtins.Basis", int(sizeof(Instance<Basis>)), slots));
}

}  // namespace morvane::py
