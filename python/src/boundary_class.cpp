// The Boundary enumeration: two members made with the type object, repr, int(), and equality
// with members and integers. Comparison never raises: every failure answers NotImplemented.
#include <cstring>
#include <utility>

#include "classes.hpp"
#include "frame/convert.hpp"
#include "frame/guard.hpp"
#include "frame/result.hpp"

namespace morvane::py {

namespace {

PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
    const char* name = type && type->tp_name ? type->tp_name : nullptr;
    if (name)
        if (const char* dot = std::strrchr(name, '.')) name = dot + 1;
    PyErr_Format(PyExc_TypeError, "No constructor defined for %s", name ? name : "<unknown>");
    return nullptr;
}

PyObject* repr(PyObject* self) {
    return guarded([&] {
        Boundary kind = *peek_receiver<Boundary>(self);
        return new_text(kind == Boundary::Open ? "Boundary.Open" : "Boundary.Periodic");
    });
}

PyObject* to_int(PyObject* self) {
    return guarded([&] { return new_int(std::int64_t(*peek_receiver<Boundary>(self))); });
}

PyObject* answer(bool equal, int op) { return Py_NewRef(equal == (op == Py_EQ) ? Py_True : Py_False); }

// Every failure inside is discarded, so that Python falls back to the reflected comparison or
// identity; only an internal failure coming back from called Python code goes on as what it is.
PyObject* not_implemented_unless_internal(PyFailure&& f) {
    if (f.is_internal_failure()) return RaisePending()(std::move(f));
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
}

PyObject* compare(PyObject* self, PyObject* other, int op) {
    return guarded(
        [&]() -> PyObject* {
            auto k = read_receiver<Boundary>(self);
            if (op < Py_LT || op > Py_GE) Py_RETURN_NOTIMPLEMENTED;
            if (Py_TYPE(other) == ClassOf<Boundary>::type() ||
                PyType_IsSubtype(Py_TYPE(other), ClassOf<Boundary>::type())) {
                auto o = read_receiver<Boundary>(other);
                if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
                return answer(*k == *o, op);
            }
            std::int64_t v = index_i64(other);
            if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
            return answer(std::int64_t(*k) == v, op);
        },
        not_implemented_unless_internal);
}

PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc<Boundary>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_nb_int, reinterpret_cast<void*>(to_int)},
    {Py_tp_richcompare, reinterpret_cast<void*>(compare)},
    {0, nullptr},
};

}  // namespace

template <>
PyTypeObject* ClassOf<Boundary>::make() {
    PyTypeObject* made_now = make_type("builtins.Boundary", int(sizeof(Instance<Boundary>)), slots);
    if (!made_now) return nullptr;
    // The members are made once, with the type object, and stored on the class.
    PyTypeObject* kept = keep_type(made(), made_now);
    if (kept != made_now) return kept;
    for (auto [name, kind] : {std::pair{"Open", Boundary::Open}, std::pair{"Periodic", Boundary::Periodic}}) {
        PyObject* member = kept->tp_alloc(kept, 0);
        int rc = -1;
        if (member) {
            auto* inst = reinterpret_cast<Instance<Boundary>*>(member);
            new (&inst->borrow) BorrowState();
            inst->value = kind;
            rc = PyObject_SetAttrString(reinterpret_cast<PyObject*>(kept), name, member);
            // Kept apart too, so that unpickling finds the members whatever the class attributes hold.
            if (rc == 0) state().boundary_members[std::size_t(kind)] = member;
            else Py_DECREF(member);
        }
        if (rc < 0) {
            for (PyObject*& kept_member : state().boundary_members) Py_CLEAR(kept_member);
            made() = nullptr;
            Py_DECREF(made_now);
            return nullptr;
        }
    }
    return kept;
}

}  // namespace morvane::py
