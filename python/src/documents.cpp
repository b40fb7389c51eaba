// The module's nine document functions: read_*_from_string, read_*_from_file and
// write_*_to_string for bases, unit cells and graphs, over the steps in documents.hpp.
#include "documents.hpp"

namespace morvane::py {

namespace {

using ReadBasisFromString = Callable<Module, "read_basis_from_string(xml, name)">;
PyObject* read_basis_from_string(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return read_string<Basis>(ReadBasisFromString::signature, args, n, kw);
}

using ReadUnitcellFromString = Callable<Module, "read_unitcell_from_string(xml, name)">;
PyObject* read_unitcell_from_string(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return read_string<Unitcell>(ReadUnitcellFromString::signature, args, n, kw);
}

using ReadGraphFromString = Callable<Module, "read_graph_from_string(xml, name)">;
PyObject* read_graph_from_string(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return read_string<Graph>(ReadGraphFromString::signature, args, n, kw);
}

using ReadBasisFromFile = Callable<Module, "read_basis_from_file(path, name)">;
PyObject* read_basis_from_file(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return read_file<Basis>(ReadBasisFromFile::signature, args, n, kw);
}

using ReadUnitcellFromFile = Callable<Module, "read_unitcell_from_file(path, name)">;
PyObject* read_unitcell_from_file(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return read_file<Unitcell>(ReadUnitcellFromFile::signature, args, n, kw);
}

using ReadGraphFromFile = Callable<Module, "read_graph_from_file(path, name)">;
PyObject* read_graph_from_file(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return read_file<Graph>(ReadGraphFromFile::signature, args, n, kw);
}

// write_*_to_string(name, value): the name converted first, then the value taken for reading.
template <class T>
PyObject* write_string(const Signature& sig, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(sig, args, n, kw);
        std::string_view name = to_text(a, 0);
        auto value = to_object<T>(a, 1);
        return write_entry(name, *value);
    });
}

using WriteBasisToString = Callable<Module, "write_basis_to_string(name, basis)">;
PyObject* write_basis_to_string(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return write_string<Basis>(WriteBasisToString::signature, args, n, kw);
}

using WriteUnitcellToString = Callable<Module, "write_unitcell_to_string(name, unitcell)">;
PyObject* write_unitcell_to_string(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return write_string<Unitcell>(WriteUnitcellToString::signature, args, n, kw);
}

using WriteGraphToString = Callable<Module, "write_graph_to_string(name, graph)">;
PyObject* write_graph_to_string(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return write_string<Graph>(WriteGraphToString::signature, args, n, kw);
}

}  // namespace

PyMethodDef document_functions[10] = {
    method<ReadBasisFromString>(read_basis_from_string),
    method<ReadUnitcellFromString>(read_unitcell_from_string),
    method<ReadGraphFromString>(read_graph_from_string),
    method<ReadBasisFromFile>(read_basis_from_file),
    method<ReadUnitcellFromFile>(read_unitcell_from_file),
    method<ReadGraphFromFile>(read_graph_from_file),
    method<WriteBasisToString>(write_basis_to_string),
    method<WriteUnitcellToString>(write_unitcell_to_string),
    method<WriteGraphToString>(write_graph_to_string),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace morvane::py
