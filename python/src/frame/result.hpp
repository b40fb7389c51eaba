// One builder per result kind; each returns a new reference or throws the interpreter's error.
#pragma once

#include <Python.h>

#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "frame/failure.hpp"
#include "indices.hpp"

namespace morvane::py {

inline PyObject* new_index(std::uint64_t v) { return check(PyLong_FromUnsignedLongLong(v)); }
inline PyObject* new_int(std::int64_t v) { return check(PyLong_FromLongLong(v)); }
inline PyObject* new_float(double v) { return check(PyFloat_FromDouble(v)); }
inline PyObject* new_text(std::string_view s) {
    guard_total(s.size(), "a str");  // the interpreter's copy of a text that may be huge
    return check(PyUnicode_DecodeUTF8(s.data(), Py_ssize_t(s.size()), nullptr));
}
PyObject* new_pair(std::uint64_t a, std::uint64_t b);

PyObject* new_list(std::span<const double> values);
PyObject* new_list(std::span<const std::int32_t> values);
PyObject* new_list(std::span<const std::int64_t> values);
// A list of `rows` lists of `cols` values each, from row-major storage.
PyObject* new_nested_list(std::span<const double> values, std::size_t rows, std::size_t cols);
PyObject* new_nested_list(IndexView values, std::size_t rows, std::size_t cols);

// The result of a read, by the C++ type of the value read: indices and counts (unsigned) as
// non-negative ints, types as ints, a pair of indices as a tuple, a stretch of storage as a list.
template <std::unsigned_integral U>
PyObject* new_result(U v) {
    return new_index(v);
}
template <std::signed_integral I>
PyObject* new_result(I v) {
    return new_int(v);
}
inline PyObject* new_result(std::pair<std::uint64_t, std::uint64_t> v) { return new_pair(v.first, v.second); }
template <class X>
PyObject* new_result(std::span<X> v) {
    return new_list(v);
}

}  // namespace morvane::py
