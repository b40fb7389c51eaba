// Argument binding: one static Signature per callable and one binder for both the vector-call
// and the constructor shape. The positional-only call takes no string comparison at all.
#pragma once

#include <Python.h>

#include <array>

namespace morvane::py {

constexpr int kMaxParams = 4;

struct Signature {
    const char* display;                     // "Graph.add_site()" or "read_graph_from_file()"
    std::array<const char*, kMaxParams> names;
    int count;                               // number of parameters
    int required;                            // leading parameters without default
    // Interned parameter names, made on first keyword use; keyword names are compared by identity first.
    mutable std::array<PyObject*, kMaxParams> interned{};
};

// One slot per parameter, each a borrowed reference or null when the argument is absent.
struct Args {
    const Signature* sig;
    std::array<PyObject*, kMaxParams> slot{};

    PyObject* operator[](int i) const { return slot[i]; }
    bool given(int i) const { return slot[i] != nullptr; }
    const char* name(int i) const { return sig->names[i]; }
};

Args bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
Args bind(const Signature& sig, PyObject* args_tuple, PyObject* kwargs_dict);

}  // namespace morvane::py
