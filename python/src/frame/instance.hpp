// Instances of the module's classes: object header, borrow state and the model value in place.
// ClassOf<T> names the class that owns a model value type; every type check, borrow of a
// receiver or object argument, and wrapping of a new value goes through the helpers here.
#pragma once

#include <Python.h>

#include <new>
#include <utility>

#include "frame/bind.hpp"
#include "frame/borrow.hpp"
#include "frame/failure.hpp"
#include "frame/guard.hpp"

namespace morvane::py {

template <class T>
struct Instance {
    PyObject_HEAD
    BorrowState borrow;
    T value;
};

// The Python name of the class that owns model values of type T (specialised per class).
template <class T>
inline constexpr const char* class_name = nullptr;

// The class's type object, made on first need by the class's own file and kept for the rest of
// the process.
template <class T>
struct ClassOf {
    static constexpr const char* name = class_name<T>;
    static inline PyTypeObject* made = nullptr;
    static PyTypeObject* type() { return made ? made : make(); }
    static PyTypeObject* make();
};

template <class T>
[[gnu::always_inline]] inline Instance<T>* instance_of(PyObject* obj) {
    PyTypeObject* type = ClassOf<T>::type();
    if (Py_TYPE(obj) != type && !PyType_IsSubtype(Py_TYPE(obj), type))
        raise(PyExc_TypeError, cannot_convert(obj, ClassOf<T>::name));
    return reinterpret_cast<Instance<T>*>(obj);
}

// A model value taken for reading (or writing) for the rest of the call.
template <class T, class Borrow>
class Taken {
public:
    explicit Taken(Instance<T>* inst) : borrow_(inst->borrow), value_(&inst->value) {}
    Taken(Instance<T>* inst, CheckOnly c) : borrow_(inst->borrow, c), value_(&inst->value) {}
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }

private:
    Borrow borrow_;
    T* value_;
};

template <class T>
using Reading = Taken<T, ReadBorrow>;
template <class T>
using Writing = Taken<T, WriteBorrow>;

template <class T>
Reading<T> read_receiver(PyObject* self) {
    return Reading<T>(instance_of<T>(self));
}

// A reading whose conversions run no Python code (every argument an exact int) and that copies
// its scalar results out before it builds any object cannot be met by another taking while it is
// held, so checking for a writer shows all that a taking could, at the price of a load instead of
// two atomic updates. Any other argument takes the receiver as usual. Results that are built while
// the storage is read (lists, arrays) may run the collector, and so finalizers: they take.
template <class T>
[[gnu::always_inline]] inline Reading<T> read_receiver(PyObject* self, const Args& a) {
    if (a.exact_ints()) return Reading<T>(instance_of<T>(self), CheckOnly{});
    return Reading<T>(instance_of<T>(self));
}

// Receiver-only calls that build their result without running Python code.
template <class T>
Reading<T> peek_receiver(PyObject* self) {
    return Reading<T>(instance_of<T>(self), CheckOnly{});
}
template <class T>
Writing<T> write_receiver(PyObject* self) {
    return Writing<T>(instance_of<T>(self));
}

// Receiver-only methods that read the value: take it, run `body` on it, build its result.
template <class T, class Body>
PyObject* with_reading(PyObject* self, Body body) {
    return guarded([&] { return body(*read_receiver<T>(self)); });
}

// A new instance owning `value`; the value is complete before the object exists.
template <class T>
PyObject* wrap(T&& value) {
    PyTypeObject* type = ClassOf<T>::type();
    if (!type) raise_fetched();
    PyObject* obj = type->tp_alloc(type, 0);
    if (!obj) raise_fetched();
    auto* inst = reinterpret_cast<Instance<T>*>(obj);
    new (&inst->borrow) BorrowState();
    new (&inst->value) T(std::move(value));
    return obj;
}

template <class T>
void dealloc(PyObject* obj) {
    auto* inst = reinterpret_cast<Instance<T>*>(obj);
    PyTypeObject* type = Py_TYPE(obj);
    inst->value.~T();
    inst->borrow.~BorrowState();
    type->tp_free(obj);
    Py_DECREF(type);
}

// Makes a class's heap type from its slots: type name "builtins.<name>", default flags only
// (not a base class, no __dict__, no weak references, no GC).
PyTypeObject* make_type(const char* qualified_name, int basic_size, PyType_Slot* slots);

// Keeps the first type object made; a later one (possible only if making it ran Python code
// that let another thread in) is discarded.
PyTypeObject* keep_type(PyTypeObject*& slot, PyTypeObject* made);

}  // namespace morvane::py
