// Argument binding: one static Signature per callable and one binder for both the vector-call
// and the constructor shape. The positional-only call takes no string comparison at all.
#pragma once

#include <Python.h>

#include <array>

namespace morvane::py {

constexpr int kMaxParams = 4;

struct Signature {
    const char* display;  // "Graph.add_site()" or "read_graph_from_file()"
    std::array<const char*, kMaxParams> names;
    int count;     // number of parameters
    int required;  // leading parameters without default
    // Interned parameter names, made on first keyword use; keyword names are compared by identity
    // first. Kept apart, so that the record itself is a constant the compiler can fold.
    std::array<PyObject*, kMaxParams>* interned;
};

// One slot per parameter, each a borrowed reference or null when the argument is absent.
struct Args {
    const Signature* sig;
    std::array<PyObject*, kMaxParams> slot{};

    PyObject* operator[](int i) const { return slot[i]; }
    bool given(int i) const { return slot[i] != nullptr; }
    const char* name(int i) const { return sig->names[i]; }
    bool exact_ints() const {
        bool exact = true;  // slots past the parameters are empty
        for (int i = 0; i < kMaxParams; ++i) exact &= !slot[i] || PyLong_CheckExact(slot[i]);
        return exact;
    }
};

Args bind_general(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);

// The fast path: positional values only, enough of them and not too many.
inline Args bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    const Py_ssize_t n = PyVectorcall_NARGS(nargsf);
    if (kwnames || n < sig.required || n > sig.count) return bind_general(sig, args, nargsf, kwnames);
    Args a{&sig};
    // A fixed-length loop of plain stores: no memcpy, whose narrow stores would stall the wide
    // loads that copy the result.
    for (int i = 0; i < kMaxParams; ++i) a.slot[i] = i < n ? args[i] : nullptr;
    return a;
}
Args bind(const Signature& sig, PyObject* args_tuple, PyObject* kwargs_dict);

}  // namespace morvane::py
