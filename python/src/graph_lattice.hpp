// Graph's lattice constructors (graph_lattice.cpp): their entries in Graph's method table.
#pragma once

#include <Python.h>

namespace morvane::py {

PyMethodDef graph_simple_entry();
PyMethodDef graph_from_basis_unitcell_extent_entry();
PyMethodDef graph_from_basis_unitcell_length_entry();

}  // namespace morvane::py
