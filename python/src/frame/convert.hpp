// One conversion per argument kind. Each takes the bound arguments and a parameter position,
// and reports a failure through argument-error wrapping with that parameter's name.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/bind.hpp"
#include "frame/instance.hpp"
#include "graph.hpp"

namespace morvane::py {

std::uint64_t to_u64_general(const Args& a, int i);

// Indices are nearly always small exact ints: zero or one digit, read without a call. Anything
// else (negative, more digits, a subclass, an __index__ object) takes the general conversion.
inline std::uint64_t to_u64(const Args& a, int i) {
    PyObject* obj = a[i];
#if PY_VERSION_HEX < 0x030C0000
    // CPython 3.11: the sign and digit count are the object's size, the digits follow it.
    if (PyLong_CheckExact(obj) && (Py_SIZE(obj) == 0 || Py_SIZE(obj) == 1))
        return Py_SIZE(obj) ? reinterpret_cast<PyLongObject*>(obj)->ob_digit[0] : 0;
#else
    // CPython 3.12 and later keep the layout private; their own inline accessors read a compact
    // (at most one-digit) int without a call.
    if (PyLong_CheckExact(obj)) {
        auto* num = reinterpret_cast<PyLongObject*>(obj);
        if (PyUnstable_Long_IsCompact(num)) {
            Py_ssize_t v = PyUnstable_Long_CompactValue(num);
            if (v >= 0) return std::uint64_t(v);
        }
    }
#endif
    return to_u64_general(a, i);
}
std::int32_t to_i32(const Args& a, int i, std::int32_t fallback = 0);  // fallback when the slot is empty
std::vector<double> to_float_seq(const Args& a, int i);
std::vector<std::int64_t> to_int_seq(const Args& a, int i);
std::vector<std::vector<double>> to_matrix(const Args& a, int i);
// UTF-8 view of a str argument; valid while the argument lives (the caller's reference).
std::string_view to_text(const Args& a, int i);
// File-system path bytes, through os.fspath and the file-system encoding.
std::string to_path(const Args& a, int i);
Boundary to_boundary(const Args& a, int i);
std::vector<Boundary> to_boundary_seq(const Args& a, int i);

// An object argument of one of the module's classes, taken for reading for the rest of the call.
template <class T>
Reading<T> to_object(const Args& a, int i);

// Reads `obj` as a signed 64-bit integer through __index__, or throws the interpreter's error.
std::int64_t index_i64(PyObject* obj);

// Runs one conversion; its failure goes through argument-error wrapping with the given name.
template <class F>
auto as_argument(const char* name, F&& convert) -> decltype(convert()) {
    try {
        return convert();
    } catch (PyFailure& f) {
        throw std::move(f).wrap_argument(name);
    }
}

template <class T>
Reading<T> to_object(const Args& a, int i) {
    Instance<T>* inst = as_argument(a.name(i), [&] { return instance_of<T>(a[i]); });
    return Reading<T>(inst);  // a borrow conflict is not wrapped with the name
}

}  // namespace morvane::py
