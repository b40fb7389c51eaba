/*
 * Builds NumPy arrays through NumPy's array-interface table, which is looked up once and kept in
 * the module state. load_api finds the table by importing NumPy and reading its version, which
 * picks the module that holds the capsule. Every array build calls api() first, so a missing NumPy
 * becomes an InternalFailure before any buffer is touched. The int32 export hands its buffer to a
 * private holder object that becomes the array's base, so NumPy owns the memory from then on. The
 * two-dimensional builders let NumPy allocate the array, put the size to the guard first, and copy
 * the values in.
 */
#include "frame/numpy.hpp"

#include <cstring>
#include <string>

#include "frame/failure.hpp"
#include "frame/ref.hpp"
#include "frame/state.hpp"

namespace morvane::py {

namespace {

// Entries of NumPy's array-interface table (stable across NumPy 1 and 2).
constexpr int kArrayType = 2;  // PyArray_Type
constexpr int kNew = 93;  // PyArray_New(subtype, nd, dims, type_num, strides, data, itemsize, flags, obj)
constexpr int kSetBaseObject = 282;  // PyArray_SetBaseObject(arr, obj), steals obj
// Type numbers and flags of the C API (the same in NumPy 1 and 2 on LP64 platforms).
constexpr int kInt32 = 5;           // NPY_INT
constexpr int kUInt64 = 8;          // NPY_ULONG
constexpr int kFloat64 = 12;        // NPY_DOUBLE
constexpr int kWriteable = 0x0400;  // NPY_ARRAY_WRITEABLE

using NewFn = PyObject* (*)(PyTypeObject*, int, const Py_ssize_t*, int, const Py_ssize_t*, void*, int, int,
                            PyObject*);
using SetBaseFn = int (*)(PyObject*, PyObject*);

// Formats the taken exception as "TypeName: text", or as "unknown error" when take_raised yields
// nothing.
std::string describe_pending() {
    Ref exception(take_raised());
    std::string text = "unknown error";
    if (exception) {
        text = Py_TYPE(exception.get())->tp_name;
        if (Ref s{PyObject_Str(exception.get())}) {
            if (const char* u = PyUnicode_AsUTF8(s.get())) text += std::string(": ") + u;
        }
    }
    // PyObject_Str or PyUnicode_AsUTF8 may set an error of their own; it is cleared because the
    // text travels in the C++ exception instead.
    PyErr_Clear();
    return text;
}

[[noreturn]] void capsule_failure() {
    throw InternalFailure("Failed to access NumPy array API capsule: " + describe_pending());
}

// The NumPy major version picks the capsule's module: "2.1.0" gives major 2 and
// numpy._core.multiarray, while "1.26.4" gives numpy.core.multiarray.
void** load_api() {
    Ref numpy(PyImport_ImportModule("numpy"));
    if (!numpy) capsule_failure();
    Ref version(PyObject_GetAttrString(numpy.get(), "__version__"));
    if (!version) capsule_failure();
    Ref lib(PyImport_ImportModule("numpy.lib"));
    if (!lib) capsule_failure();
    Ref parsed(PyObject_CallMethod(lib.get(), "NumpyVersion", "O", version.get()));
    if (!parsed) capsule_failure();
    Ref major_obj(PyObject_GetAttrString(parsed.get(), "major"));
    if (!major_obj) capsule_failure();
    long major = PyLong_AsLong(major_obj.get());
    if (major == -1 && PyErr_Occurred()) capsule_failure();
    // ValueError is set here so that describe_pending has an error to name in the InternalFailure
    // text.
    if (major < 0 || major > 255) {
        PyErr_SetString(PyExc_ValueError, "NumPy major version out of range");
        capsule_failure();
    }
    const char* multiarray = major >= 2 ? "numpy._core.multiarray" : "numpy.core.multiarray";
    Ref module(PyImport_ImportModule(multiarray));
    if (!module) capsule_failure();
    Ref capsule(PyObject_GetAttrString(module.get(), "_ARRAY_API"));
    if (!capsule) capsule_failure();
    void* table = PyCapsule_GetPointer(capsule.get(), nullptr);
    if (!table) capsule_failure();
    // The capsule stays referenced by NumPy's module for the life of the process.
    return static_cast<void**>(table);
}

// load_api throws before the assignment, so a failed load leaves the slot null and the next array
// build tries again.
void** api() {
    void**& table = state().numpy_api;
    if (!table) table = load_api();
    return table;
}

// NumPy's own allocation of `count` items of `size` bytes, put to the guard first.
void guard_array(std::uint64_t count, std::size_t size) { guard_bytes(count, size, "a NumPy array"); }

// A null data pointer makes NumPy allocate the buffer itself; check turns a null result into the
// pending error.
PyObject* new_array(int nd, const Py_ssize_t* dims, int type, const Py_ssize_t* strides, void* data,
                    int flags) {
    void** t = api();
    auto fn = reinterpret_cast<NewFn>(t[kNew]);
    return check(
        fn(static_cast<PyTypeObject*>(t[kArrayType]), nd, dims, type, strides, data, 0, flags, nullptr));
}

char* array_data(PyObject* array) {
    // PyArrayObject starts with the object header followed by the data pointer.
    return *reinterpret_cast<char**>(reinterpret_cast<char*>(array) + sizeof(PyObject));
}

// The private holder: owns one buffer and frees it when NumPy releases the array's base.
struct Holder {
    PyObject_HEAD BigVector<std::int32_t> buffer;
};

void holder_dealloc(PyObject* obj) {
    PyTypeObject* type = Py_TYPE(obj);
    reinterpret_cast<Holder*>(obj)->buffer.~BigVector<std::int32_t>();
    type->tp_free(obj);
    Py_DECREF(type);
}

// The holder type is made once and kept in the state. If PyType_FromSpec fails, check throws and
// the slot stays null.
PyTypeObject* holder_type() {
    PyTypeObject*& type = state().array_holder;
    if (!type) {
        static PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(holder_dealloc)}, {0, nullptr}};
        static PyType_Spec spec{"morvane._ArrayHolder", int(sizeof(Holder)), 0, Py_TPFLAGS_DEFAULT, slots};
        type = reinterpret_cast<PyTypeObject*>(check(PyType_FromSpec(&spec)));
    }
    return type;
}

int type_number(Dtype d) {
    switch (d) {
        case Dtype::Int32: return kInt32;
        case Dtype::UInt64: return kUInt64;
        case Dtype::Float64: return kFloat64;
    }
    // Reached only by a value outside the three enumerators.
    return kFloat64;
}

std::size_t item_size(Dtype d) { return d == Dtype::Int32 ? 4 : 8; }

}  // namespace

// If anything fails before SetBaseObject, the holder Ref frees the holder, and holder_dealloc
// destroys the moved buffer with it.
PyObject* new_array(BigVector<std::int32_t>&& values) {
    api();  // fail before the buffer moves if NumPy is unavailable
    PyTypeObject* type = holder_type();
    Ref holder(check(type->tp_alloc(type, 0)));
    auto* h = reinterpret_cast<Holder*>(holder.get());
    new (&h->buffer) BigVector<std::int32_t>(std::move(values));
    // One dimension holding the buffer's length, with a 4-byte stride between items.
    Py_ssize_t dims[1] = {Py_ssize_t(h->buffer.size())};
    Py_ssize_t strides[1] = {Py_ssize_t(sizeof(std::int32_t))};
    Ref array(new_array(1, dims, kInt32, strides, h->buffer.data(), kWriteable));
    // The holder's reference is handed to a call that steals it. After that the array owns the
    // holder, so the buffer lives as long as NumPy keeps the array's base.
    if (reinterpret_cast<SetBaseFn>(api()[kSetBaseObject])(array.get(), holder.release()) < 0)
        raise_fetched();
    return array.release();
}

PyObject* new_array_2d(Dtype dtype, const void* values, std::size_t rows, std::size_t cols) {
    // With no rows the shape is (0, 0) whatever cols was passed. The guard then sees a product of
    // zero.
    if (rows == 0) cols = 0;
    guard_array(checked_mul(rows, cols, "a NumPy array"), item_size(dtype));
    Py_ssize_t dims[2] = {Py_ssize_t(rows), Py_ssize_t(cols)};
    PyObject* array = new_array(2, dims, type_number(dtype), nullptr, nullptr, 0);
    // The size is rows times cols times the item size, for example 3 × 2 × 8 = 48 bytes for
    // float64. At zero bytes the copy is skipped.
    if (std::size_t bytes = rows * cols * item_size(dtype)) std::memcpy(array_data(array), values, bytes);
    return array;
}

PyObject* new_array_2d(IndexView values, std::size_t rows, std::size_t cols) {
    if (rows == 0) cols = 0;
    guard_array(checked_mul(rows, cols, "a NumPy array"), sizeof(std::uint64_t));
    Py_ssize_t dims[2] = {Py_ssize_t(rows), Py_ssize_t(cols)};
    PyObject* array = new_array(2, dims, kUInt64, nullptr, nullptr, 0);
    // copy_to writes every index as uint64 into NumPy's own buffer, whichever width the view
    // stores.
    values.copy_to(reinterpret_cast<std::uint64_t*>(array_data(array)));
    return array;
}

PyObject* new_array_2d(const std::vector<std::vector<double>>& rows) {
    // The width comes from the first row. Later rows are checked only while they are copied.
    std::size_t cols = rows.empty() ? 0 : rows[0].size();
    guard_array(checked_mul(rows.size(), cols, "a NumPy array"), sizeof(double));
    Py_ssize_t dims[2] = {Py_ssize_t(rows.size()), Py_ssize_t(cols)};
    Ref array(new_array(2, dims, kFloat64, nullptr, nullptr, 0));
    double* out = reinterpret_cast<double*>(array_data(array.get()));
    for (const auto& row : rows) {
        // A row of the wrong length raises after the array exists, and the Ref frees that array.
        // For example [[1, 2], [3]] gives "invalid length: 1, but expected 2".
        if (row.size() != cols)
            raise(PyExc_ValueError,
                  "invalid length: " + std::to_string(row.size()) + ", but expected " + std::to_string(cols));
        std::memcpy(out, row.data(), cols * sizeof(double));
        out += cols;
    }
    return array.release();
}

}  // namespace morvane::py
