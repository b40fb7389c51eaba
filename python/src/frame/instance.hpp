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
#include "frame/state.hpp"

namespace morvane::py {

template <class T>
struct Instance {
    PyObject_HEAD BorrowState borrow;
    T value;
};

// The class's type object, made on first need by the class's own file and kept in the module
// state for the rest of the process.
template <class T>
struct ClassOf {
    static constexpr const char* name = class_name<T>;
    static PyTypeObject*& made() { return state().classes[class_slot<T>]; }
    static PyTypeObject* type() {
        PyTypeObject* t = made();
        return t ? t : make();
    }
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

// The borrow rule. A read that copies a scalar out of the value (a count, an index, a type) and
// whose arguments convert without running Python code (none, or every one an exact int) cannot
// be met by another taking while it uses the value, so checking that no writer holds it shows all
// that a taking could, at the price of a load instead of two atomic updates: it peeks. Every other
// read takes the value until its result is built, since building a list or an array may run the
// collector, and so finalizers, and converting any other argument may run Python code.
template <class T>
[[gnu::always_inline]] inline Reading<T> peek_receiver(PyObject* self) {
    return Reading<T>(instance_of<T>(self), CheckOnly{});
}

// A scalar read with arguments: it peeks when every argument is an exact int, else it takes.
template <class T>
[[gnu::always_inline]] inline Reading<T> read_receiver(PyObject* self, const Args& a) {
    if (a.exact_ints()) return peek_receiver<T>(self);
    return Reading<T>(instance_of<T>(self));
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
