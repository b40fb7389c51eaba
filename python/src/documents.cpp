// The module's nine document functions: read_*_from_string, read_*_from_file and
// write_*_to_string for bases, unit cells and graphs. Each is one entry of the table below: its
// declaration and the model type it reads or writes, over the shared steps in documents.hpp.
#include "documents.hpp"

namespace morvane::py {

namespace {

// The table entries: a module function declared by its text signature, for model type T.
template <class T, Literal Text>
PyMethodDef string_reader() {
    using Decl = Callable<Module, Text>;
    return method<Decl>(read_string<T, Decl>);
}

template <class T, Literal Text>
PyMethodDef file_reader() {
    using Decl = Callable<Module, Text>;
    return method<Decl>(read_file<T, Decl>);
}

template <class T, Literal Text>
PyMethodDef string_writer() {
    using Decl = Callable<Module, Text>;
    return method<Decl>(write_string<T, Decl>);
}

}  // namespace

PyMethodDef document_functions[10] = {
    string_reader<Basis, "read_basis_from_string(xml, name)">(),
    string_reader<Unitcell, "read_unitcell_from_string(xml, name)">(),
    string_reader<Graph, "read_graph_from_string(xml, name)">(),
    file_reader<Basis, "read_basis_from_file(path, name)">(),
    file_reader<Unitcell, "read_unitcell_from_file(path, name)">(),
    file_reader<Graph, "read_graph_from_file(path, name)">(),
    string_writer<Basis, "write_basis_to_string(name, basis)">(),
    string_writer<Unitcell, "write_unitcell_to_string(name, unitcell)">(),
    string_writer<Graph, "write_graph_to_string(name, graph)">(),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace morvane::py
