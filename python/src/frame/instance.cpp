/*
 * Builds a class's heap type from a slot table and decides which type object that class's
 * module-state slot ends up keeping.
 */
#include "frame/instance.hpp"

namespace morvane::py {

PyTypeObject* make_type(const char* qualified_name, int basic_size, PyType_Slot* slots) {
    PyType_Spec spec{qualified_name, basic_size, 0, Py_TPFLAGS_DEFAULT, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

PyTypeObject* keep_type(PyTypeObject*& slot, PyTypeObject* made) {
    // A failed make returns whatever the slot already holds, with the interpreter's error still
    // pending.
    if (!made) return slot;
    if (slot) {
        Py_DECREF(made);
        return slot;
    }
    slot = made;
    return slot;
}

}  // namespace morvane::py
