// The module's four classes: their model value types, their names and places in the module
// state, and their type objects (made on first need, each by its class's own file).
#pragma once

#include <Python.h>

#include "basis.hpp"
#include "frame/instance.hpp"
#include "frame/state.hpp"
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
inline constexpr int class_slot<Boundary> = 0;
template <>
inline constexpr int class_slot<Basis> = 1;
template <>
inline constexpr int class_slot<Unitcell> = 2;
template <>
inline constexpr int class_slot<Graph> = 3;
static_assert(kClassCount == 4);

template <>
PyTypeObject* ClassOf<Boundary>::make();
template <>
PyTypeObject* ClassOf<Basis>::make();
template <>
PyTypeObject* ClassOf<Unitcell>::make();
template <>
PyTypeObject* ClassOf<Graph>::make();

}  // namespace morvane::py
