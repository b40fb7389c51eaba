// The module's four classes: their model value types and type objects (made on first need).
#pragma once

#include <Python.h>

#include "basis.hpp"
#include "frame/instance.hpp"
#include "graph.hpp"
#include "unitcell.hpp"

namespace morvane::py {

template <>
inline constexpr const char* class_name<Boundary> = "Boundary";
template <>
inline constexpr const char* class_name<Basis> = "Basis";
template <>
inline constexpr const char* class_name<Unitcell> = "Unitcell";
template <>
inline constexpr const char* class_name<Graph> = "Graph";

template <>
PyTypeObject* ClassOf<Boundary>::make();
template <>
PyTypeObject* ClassOf<Basis>::make();
template <>
PyTypeObject* ClassOf<Unitcell>::make();
template <>
PyTypeObject* ClassOf<Graph>::make();

}  // namespace morvane::py
