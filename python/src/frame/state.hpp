// Everything the module makes once and keeps for the rest of the process, in one struct behind
// one accessor: the module object and the interpreter that imported it, the four classes' type
// objects and Boundary's two members, the private module of the pickle reconstructors, the
// internal-failure type, NumPy's array-interface table and the array-holder type. Each field is
// empty until first need; whoever makes a value stores it here.
#pragma once

#include <Python.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace morvane::py {

// The Python name of the class that owns model values of type T, and the place of its type
// object in the module state (both specialised per class in classes.hpp).
template <class T>
inline constexpr const char* class_name = nullptr;
template <class T>
inline constexpr int class_slot = -1;
inline constexpr int kClassCount = 4;

struct ModuleState {
    std::atomic<std::int64_t> interpreter_id{-1};  // the first interpreter that imported the module
    PyObject* module = nullptr;
    std::array<PyTypeObject*, kClassCount> classes{};
    std::array<PyObject*, 2> boundary_members{};  // Open, Periodic: by kind
    PyObject* pickle_module = nullptr;
    PyObject* internal_failure = nullptr;
    void** numpy_api = nullptr;
    PyTypeObject* array_holder = nullptr;
};

// Constant-initialised, so reading it costs a load: no guard, no call.
inline ModuleState& state() {
    static constinit ModuleState s;
    return s;
}

}  // namespace morvane::py
