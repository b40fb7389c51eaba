// The module's four classes: their model value types and type objects (made on first need).
#pragma once

#include <Python.h>

#include "basis.hpp"
#include "frame/instance.hpp"
#include "graph.hpp"
#include "unitcell.hpp"

namespace morvane::py {

template <>
struct ClassOf<Boundary> {
    static PyTypeObject* type();
    static constexpr const char* name = "Boundary";
};
template <>
struct ClassOf<Basis> {
    static PyTypeObject* type();
    static constexpr const char* name = "Basis";
};
template <>
struct ClassOf<Unitcell> {
    static PyTypeObject* type();
    static constexpr const char* name = "Unitcell";
};
template <>
struct ClassOf<Graph> {
    static PyTypeObject* type();
    static constexpr const char* name = "Graph";
};

}  // namespace morvane::py
