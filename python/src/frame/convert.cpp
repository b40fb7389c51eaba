/*
 * Converts Python argument objects into C++ values for the binder's Args: integers through
 * __index__, floats, sequences of numbers or Boundary values, nested matrices, str text and
 * file-system paths. Each public conversion runs its work inside as_argument, so an exact
 * TypeError from any nested step gets the parameter name once. The helpers in the anonymous
 * namespace throw PyFailure directly and rely on that outer wrapping. Boundary values are copied
 * out under a read borrow that ends when the helper returns.
 */
#include "frame/convert.hpp"

#include <algorithm>
#include <climits>

#include "classes.hpp"
#include "frame/ref.hpp"

namespace morvane::py {

namespace {

// A sequence may report any length; reserve no more than this ahead of the items themselves.
constexpr Py_ssize_t kReserveBound = Py_ssize_t(1) << 16;

// Exact floats are read without a call; anything else goes through the float protocol, and -1.0 is
// only a failure when an exception is pending.
double item_f64(PyObject* obj) {
    if (PyFloat_CheckExact(obj)) return PyFloat_AS_DOUBLE(obj);
    double v = PyFloat_AsDouble(obj);
    if (v == -1.0 && PyErr_Occurred()) raise_fetched();
    return v;
}

// Walks any sequence but a str with the iteration protocol, converting every item.
template <class T, class Item>
std::vector<T> sequence(PyObject* obj, Item&& item) {
    // A str is a sequence too, so it is refused first; otherwise "abc" would be walked item by
    // item.
    if (PyUnicode_Check(obj)) raise(PyExc_TypeError, "a str cannot be converted into a list");
    if (!PySequence_Check(obj)) raise(PyExc_TypeError, cannot_convert(obj, "Sequence"));
    std::vector<T> out;
    // Items of a list or tuple are borrowed, so each is increfed and held while `item` runs, since
    // a conversion may run Python code that changes the container; the size is read again on every
    // pass.
    if (PyList_CheckExact(obj) || PyTuple_CheckExact(obj)) {
        // Same order and result as iterating, without the iterator object.
        for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(obj); ++k) {
            PyObject* it = PySequence_Fast_GET_ITEM(obj, k);
            Py_INCREF(it);
            Ref hold(it);
            out.push_back(item(it));
        }
        return out;
    }
    Py_ssize_t n = PySequence_Size(obj);
    // A length that fails only skips reserving; the iteration alone decides the items. A reported
    // length of 10**9 reserves 65536.
    if (n < 0) PyErr_Clear();
    else out.reserve(size_t(std::min(n, kReserveBound)));
    Ref iter(check(PyObject_GetIter(obj)));
    // PyIter_Next returns null both at the end and on error; the check after the loop tells the
    // two apart.
    while (PyObject* raw = PyIter_Next(iter.get())) {
        Ref it(raw);
        out.push_back(item(it.get()));
    }
    if (PyErr_Occurred()) raise_fetched();
    return out;
}

std::string_view text_of(PyObject* obj) {
    if (!PyUnicode_Check(obj)) raise(PyExc_TypeError, cannot_convert(obj, "str"));
    Py_ssize_t len = 0;
    // The view points into the str's own UTF-8 buffer and is valid only while the str lives.
    const char* s = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!s) raise_fetched();
    return {s, size_t(len)};
}

}  // namespace

std::int64_t index_i64(PyObject* obj) {
    long long v;
    if (PyLong_Check(obj)) {
        v = PyLong_AsLongLong(obj);
    } else {
        Ref index(check(PyNumber_Index(obj)));
        v = PyLong_AsLongLong(index.get());
    }
    // -1 is a valid value; it is a failure only with a pending error, such as overflow past 64
    // bits.
    if (v == -1 && PyErr_Occurred()) raise_fetched();
    return v;
}

std::uint64_t to_u64_general(const Args& a, int i) {
    PyObject* obj = a[i];
    return as_argument(a.name(i), [&]() -> std::uint64_t {
        unsigned long long v;
        if (PyLong_Check(obj)) {
            v = PyLong_AsUnsignedLongLong(obj);
        } else {
            Ref index(check(PyNumber_Index(obj)));
            v = PyLong_AsUnsignedLongLong(index.get());
        }
        // A negative int makes PyLong_AsUnsignedLongLong raise OverflowError, which passes through
        // unwrapped because only a TypeError gets the name.
        if (v == (unsigned long long)-1 && PyErr_Occurred()) raise_fetched();
        return v;
    });
}

std::int32_t to_i32(const Args& a, int i, std::int32_t fallback) {
    if (!a.given(i)) return fallback;
    return as_argument(a.name(i), [&]() -> std::int32_t {
        std::int64_t v = index_i64(a[i]);
        // 2**31 passes index_i64 but is refused here; 2**31 - 1 is kept.
        if (v < INT32_MIN || v > INT32_MAX)
            raise(PyExc_OverflowError, "Python int too large to convert to C int");
        return std::int32_t(v);
    });
}

std::vector<double> to_float_seq(const Args& a, int i) {
    return as_argument(a.name(i), [&] { return sequence<double>(a[i], item_f64); });
}

std::vector<std::int64_t> to_int_seq(const Args& a, int i) {
    return as_argument(a.name(i), [&] { return sequence<std::int64_t>(a[i], index_i64); });
}

std::vector<std::vector<double>> to_matrix(const Args& a, int i) {
    return as_argument(a.name(i), [&] {
        return sequence<std::vector<double>>(a[i],
                                             [](PyObject* row) { return sequence<double>(row, item_f64); });
    });
}

std::string_view to_text(const Args& a, int i) {
    return as_argument(a.name(i), [&] { return text_of(a[i]); });
}

std::string to_path(const Args& a, int i) {
    return as_argument(a.name(i), [&] {
        // os.fspath may return bytes for a bytes path; that result is refused here as not a str.
        Ref fs(check(PyOS_FSPath(a[i])));
        if (!PyUnicode_Check(fs.get())) raise(PyExc_TypeError, cannot_convert(fs.get(), "str"));
        // The file-system encoding (UTF-8 with surrogateescape here) also carries strs that
        // have no strict UTF-8 form back to the bytes they were decoded from.
        Ref bytes(check(PyUnicode_EncodeFSDefault(fs.get())));
        return std::string(PyBytes_AS_STRING(bytes.get()), size_t(PyBytes_GET_SIZE(bytes.get())));
    });
}

namespace {

Boundary item_boundary(PyObject* obj) {
    Instance<Boundary>* inst = instance_of<Boundary>(obj);
    // The value is copied out before the borrow is released; an instance being written raises
    // RuntimeError.
    ReadBorrow taken(inst->borrow);
    return inst->value;
}

}  // namespace

Boundary to_boundary(const Args& a, int i) {
    // Only the instance lookup is wrapped with the parameter name; a borrow conflict is raised as
    // it is.
    Instance<Boundary>* inst = as_argument(a.name(i), [&] { return instance_of<Boundary>(a[i]); });
    ReadBorrow taken(inst->borrow);
    return inst->value;
}

std::vector<Boundary> to_boundary_seq(const Args& a, int i) {
    return as_argument(a.name(i), [&] { return sequence<Boundary>(a[i], item_boundary); });
}

}  // namespace morvane::py
