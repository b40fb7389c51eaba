// Module initialisation: single-phase, made once per process and kept; attributes are added in
// registration order and listed in __all__ in the same order.
#include "classes.hpp"
#include "documents.hpp"
#include "frame/callable.hpp"
#include "frame/guard.hpp"
#include "frame/ref.hpp"
#include "frame/state.hpp"
#include "pickling.hpp"

namespace morvane::py {

namespace {

// The project's version, passed in by the build from the package metadata.
constexpr const char* kVersion = MORVANE_VERSION;

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "morvane", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

// Appends `name` to __all__ (made on first use) and sets the attribute; steals `value`.
void add(PyObject* module, const char* name, PyObject* value) {
    Ref owned(value);
    if (!value) raise_fetched();
    PyObject* dict = PyModule_GetDict(module);
    PyObject* all = PyDict_GetItemString(dict, "__all__");
    if (!all) {
        Ref fresh(check(PyList_New(0)));
        if (PyDict_SetItemString(dict, "__all__", fresh.get()) < 0) raise_fetched();
        all = fresh.get();
    }
    Ref key(check(PyUnicode_FromString(name)));
    if (PyList_Append(all, key.get()) < 0) raise_fetched();
    if (PyObject_SetAttrString(module, name, value) < 0) raise_fetched();
}

using Version = Callable<Module, "version()">;
PyObject* version(PyObject*, PyObject*) {
    return guarded([] { return check(PyUnicode_FromString(kVersion)); });
}
PyMethodDef version_function = method<Version>(version);

PyObject* new_type_ref(PyTypeObject* type) {
    if (!type) raise_fetched();
    return Py_NewRef(reinterpret_cast<PyObject*>(type));
}

void run_body(PyObject* module) {
    add(module, "__version__", PyUnicode_FromString(kVersion));
    add(module, "Boundary", new_type_ref(ClassOf<Boundary>::type()));
    add(module, "Basis", new_type_ref(ClassOf<Basis>::type()));
    add(module, "Unitcell", new_type_ref(ClassOf<Unitcell>::type()));
    add(module, "Graph", new_type_ref(ClassOf<Graph>::type()));
    Ref name(check(PyUnicode_FromString("morvane")));
    for (PyMethodDef* def = document_functions; def->ml_name; ++def)
        add(module, def->ml_name, PyCFunction_NewEx(def, module, name.get()));
    add(module, version_function.ml_name, PyCFunction_NewEx(&version_function, module, name.get()));
    register_pickling();  // adds no attribute: its functions live in a private module of their own
}

PyObject* init() {
    return guarded([]() -> PyObject* {
        PyInterpreterState* interpreter = PyInterpreterState_Get();
        std::int64_t id = interpreter ? PyInterpreterState_GetID(interpreter) : -1;
        if (id == -1) raise_fetched();
        std::int64_t expected = -1;
        if (!state().interpreter_id.compare_exchange_strong(expected, id) && expected != id)
            raise(PyExc_ImportError, "morvane does not support sub-interpreters");
        PyObject*& kept = state().module;
        if (kept) return Py_NewRef(kept);
        Ref module(check(PyModule_Create(&definition)));
        run_body(module.get());
        if (!kept) kept = Py_NewRef(module.get());
        return Py_NewRef(kept);
    });
}

}  // namespace

}  // namespace morvane::py

PyMODINIT_FUNC PyInit_morvane() { return morvane::py::init(); }
