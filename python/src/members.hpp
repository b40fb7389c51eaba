// Members that live in files of their own but stand in the classes' method tables: the lattice
// constructors of Graph and the document members of Basis, Unitcell and Graph.
#pragma once

#include <Python.h>

namespace morvane::py {

PyObject* graph_simple(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* graph_from_basis_unitcell_extent(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* graph_from_basis_unitcell_length(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

PyObject* basis_from_xml(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* basis_from_xml_file(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* basis_to_xml(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* unitcell_from_xml(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* unitcell_from_xml_file(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* unitcell_to_xml(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* graph_from_xml(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* graph_from_xml_file(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* graph_to_xml(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

PyObject* read_basis_from_string(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* read_unitcell_from_string(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* read_graph_from_string(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* read_basis_from_file(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* read_unitcell_from_file(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* read_graph_from_file(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* write_basis_to_string(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* write_unitcell_to_string(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
PyObject* write_graph_to_string(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// The module functions, in registration order (version last).
extern PyMethodDef module_functions[];

}  // namespace morvane::py
