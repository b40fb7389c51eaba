// One builder per result kind; each returns a new reference or throws the interpreter's error.
#pragma once

#include <Python.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "frame/failure.hpp"
#include "indices.hpp"

namespace morvane::py {

inline PyObject* new_index(std::uint64_t v) { return check(PyLong_FromUnsignedLongLong(v)); }
inline PyObject* new_int(std::int64_t v) { return check(PyLong_FromLongLong(v)); }
inline PyObject* new_float(double v) { return check(PyFloat_FromDouble(v)); }
inline PyObject* new_text(std::string_view s) {
    return check(PyUnicode_DecodeUTF8(s.data(), Py_ssize_t(s.size()), nullptr));
}
PyObject* new_pair(std::uint64_t a, std::uint64_t b);

PyObject* new_list(std::span<const double> values);
PyObject* new_list(std::span<const std::int32_t> values);
PyObject* new_list(std::span<const std::int64_t> values);
// A list of `rows` lists of `cols` values each, from row-major storage.
PyObject* new_nested_list(std::span<const double> values, std::size_t rows, std::size_t cols);
PyObject* new_nested_list(IndexView values, std::size_t rows, std::size_t cols);

}  // namespace morvane::py
