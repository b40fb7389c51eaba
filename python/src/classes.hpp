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
    static inline PyTypeObject* made = nullptr;  // kept for the rest of the process
    static PyTypeObject* type() { return made ? made : make(); }
    static PyTypeObject* make();
    static constexpr const char* name = "Boundary";
};
template <>
struct ClassOf<Basis> {
    static inline PyTypeObject* made = nullptr;  // kept for the rest of the process
    static PyTypeObject* type() { return made ? made : make(); }
    static PyTypeObject* make();
    static constexpr const char* name = "Basis";
};
template <>
struct ClassOf<Unitcell> {
    static inline PyTypeObject* made = nullptr;  // kept for the rest of the process
    static PyTypeObject* type() { return made ? made : make(); }
    static PyTypeObject* make();
    static constexpr const char* name = "Unitcell";
};
template <>
struct ClassOf<Graph> {
    static inline PyTypeObject* made = nullptr;  // kept for the rest of the process
    static PyTypeObject* type() { return made ? made : make(); }
    static PyTypeObject* make();
    static constexpr const char* name = "Graph";
};

}  // namespace morvane::py
