// Module initialisation: single-phase, made once per process and kept; attributes are added in
// registration order and listed in __all__ in the same order.
#include <atomic>

#include "classes.hpp"
#include "frame/guard.hpp"
#include "frame/method.hpp"
#include "frame/ref.hpp"
#include "members.hpp"

namespace morvane::py {

namespace {

constexpr const char* kVersion = "0.2.2";

std::atomic<std::int64_t> interpreter_id{-1};
PyObject* the_module = nullptr;

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "morvane", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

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
    for (PyMethodDef* def = module_functions; def->ml_name; ++def)
        add(module, def->ml_name, PyCFunction_NewEx(def, module, name.get()));
}

PyObject* init() {
    return guarded([]() -> PyObject* {
        PyInterpreterState* state = PyInterpreterState_Get();
        std::int64_t id = state ? PyInterpreterState_GetID(state) : -1;
        if (id == -1) raise_fetched();
        std::int64_t expected = -1;
        if (!interpreter_id.compare_exchange_strong(expected, id) && expected != id)
            raise(PyExc_ImportError, "morvane does not support sub-interpreters");
        if (the_module) return Py_NewRef(the_module);
        Ref module(check(PyModule_Create(&definition)));
        run_body(module.get());
        if (!the_module) the_module = Py_NewRef(module.get());
        return Py_NewRef(the_module);
    });
}

PyObject* version(PyObject*, PyObject*) {
    return guarded([] { return check(PyUnicode_FromString(kVersion)); });
}

}  // namespace

PyMethodDef module_functions[] = {
    fast_method("read_basis_from_string", read_basis_from_string, MORVANE_DOC("read_basis_from_string(xml, name)")),
    fast_method("read_unitcell_from_string", read_unitcell_from_string,
                MORVANE_DOC("read_unitcell_from_string(xml, name)")),
    fast_method("read_graph_from_string", read_graph_from_string, MORVANE_DOC("read_graph_from_string(xml, name)")),
    fast_method("read_basis_from_file", read_basis_from_file, MORVANE_DOC("read_basis_from_file(path, name)")),
    fast_method("read_unitcell_from_file", read_unitcell_from_file, MORVANE_DOC("read_unitcell_from_file(path, name)")),
    fast_method("read_graph_from_file", read_graph_from_file, MORVANE_DOC("read_graph_from_file(path, name)")),
    fast_method("write_basis_to_string", write_basis_to_string, MORVANE_DOC("write_basis_to_string(name, basis)")),
    fast_method("write_unitcell_to_string", write_unitcell_to_string,
                MORVANE_DOC("write_unitcell_to_string(name, unitcell)")),
    fast_method("write_graph_to_string", write_graph_to_string, MORVANE_DOC("write_graph_to_string(name, graph)")),
    plain_method("version", version, MORVANE_DOC("version()")),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace morvane::py

PyMODINIT_FUNC PyInit_morvane() { return morvane::py::init(); }
