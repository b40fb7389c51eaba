#include "frame/result.hpp"

#include "frame/ref.hpp"
#include "storage.hpp"

namespace morvane::py {

namespace {

inline PyObject* item(double v) { return PyFloat_FromDouble(v); }
inline PyObject* item(std::int32_t v) { return PyLong_FromLong(v); }
inline PyObject* item(std::int64_t v) { return PyLong_FromLongLong(v); }
inline PyObject* item(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }

// What a list item costs the interpreter: its slot and a float or int object (24 or 32 bytes).
constexpr std::uint64_t kItemBytes = sizeof(PyObject*) + 32;
// A row's own list object and its slot, besides its items.
constexpr std::uint64_t kRowBytes = sizeof(PyObject*) + sizeof(PyListObject) + 16;

// `values` is a pointer or an IndexView: anything indexed from 0.
template <class T>
PyObject* list_of(const T& values, std::size_t first, std::size_t n) {
    Ref list(check(PyList_New(Py_ssize_t(n))));
    for (std::size_t k = 0; k < n; ++k) PyList_SET_ITEM(list.get(), k, check(item(values[first + k])));
    return list.release();
}

template <class T>
PyObject* nested_of(const T& values, std::size_t rows, std::size_t cols) {
    Ref outer(check(PyList_New(Py_ssize_t(rows))));
    for (std::size_t r = 0; r < rows; ++r) PyList_SET_ITEM(outer.get(), r, list_of(values, r * cols, cols));
    return outer.release();
}

// The interpreter's objects for a list export, put to the guard before any is made.
void guard_list(std::uint64_t rows, std::uint64_t items) {
    const char* what = "a list";
    guard_total(checked_add(checked_mul(rows, kRowBytes, what), checked_mul(items, kItemBytes, what), what),
                what);
}

}  // namespace

PyObject* new_pair(std::uint64_t a, std::uint64_t b) {
    Ref first(new_index(a));
    Ref second(new_index(b));
    PyObject* t = check(PyTuple_New(2));
    PyTuple_SET_ITEM(t, 0, first.release());
    PyTuple_SET_ITEM(t, 1, second.release());
    return t;
}

PyObject* new_list(std::span<const double> v) {
    guard_list(0, v.size());
    return list_of(v.data(), 0, v.size());
}
PyObject* new_list(std::span<const std::int32_t> v) {
    guard_list(0, v.size());
    return list_of(v.data(), 0, v.size());
}
PyObject* new_list(std::span<const std::int64_t> v) {
    guard_list(0, v.size());
    return list_of(v.data(), 0, v.size());
}
PyObject* new_nested_list(std::span<const double> v, std::size_t rows, std::size_t cols) {
    guard_list(rows, v.size());
    return nested_of(v.data(), rows, cols);
}
PyObject* new_nested_list(IndexView v, std::size_t rows, std::size_t cols) {
    guard_list(rows, checked_mul(rows, cols, "a list"));
    return nested_of(v, rows, cols);
}

}  // namespace morvane::py
