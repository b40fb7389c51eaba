// Method-table entries in the two calling shapes the module uses: vector call with keyword
// names, and receiver only. Every documentation text is the text signature and "--".
#pragma once

#include <Python.h>

namespace morvane::py {

using FastMethod = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
using PlainMethod = PyObject* (*)(PyObject*, PyObject*);

inline PyMethodDef fast_method(const char* name, FastMethod fn, const char* doc, int extra_flags = 0) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)),
            METH_FASTCALL | METH_KEYWORDS | extra_flags, doc};
}

inline PyMethodDef static_method(const char* name, FastMethod fn, const char* doc) {
    return fast_method(name, fn, doc, METH_STATIC);
}

inline PyMethodDef plain_method(const char* name, PlainMethod fn, const char* doc) {
    return {name, fn, METH_NOARGS, doc};
}

}  // namespace morvane::py

// Expands to a documentation text made of the text signature, "--" and an empty line.
#define MORVANE_DOC(signature) signature "\n--\n\n"
