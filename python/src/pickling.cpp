// Pickling and copying of the four classes, without a member on any of them: `import morvane`
// registers one reducer with copyreg for each class, which pickle, copy and deepcopy consult
// before anything else. The reducer turns a value into (reconstructor, (payload,)), the payload
// being the packed form of the core (packed.hpp) or, for a boundary, its kind.
//
// The classes report module "builtins", so pickle cannot name them; it names the reconstructors
// instead, by their module: a private module, "morvane._pickle", that the import puts into
// sys.modules. A process that unpickles without having imported morvane (a spawned worker)
// imports "morvane._pickle": the import system imports the parent first, whose initialisation
// puts the private module in place, and then finds it there. Pickles name these functions, so
// their module and names never change.
#include "pickling.hpp"

#include <string>

#include "classes.hpp"
#include "frame/buffer.hpp"
#include "frame/callable.hpp"
#include "frame/convert.hpp"
#include "frame/guard.hpp"
#include "frame/ref.hpp"
#include "frame/result.hpp"
#include "packed.hpp"

namespace morvane::py {

namespace {

constexpr const char* kModuleName = "morvane._pickle";

template <class T>
struct Pickled;
template <>
struct Pickled<Graph> {
    using Restore = Callable<Module, "graph(payload)">;
    static constexpr auto unpack = packed::unpack_graph;
};
template <>
struct Pickled<Basis> {
    using Restore = Callable<Module, "basis(payload)">;
    static constexpr auto unpack = packed::unpack_basis;
};
template <>
struct Pickled<Unitcell> {
    using Restore = Callable<Module, "unitcell(payload)">;
    static constexpr auto unpack = packed::unpack_unitcell;
};
using RestoreBoundary = Callable<Module, "boundary(kind)">;

// The reconstructor that pickle will name, as the private module holds it.
PyObject* reconstructor(const char* name) {
    return check(PyObject_GetAttrString(state().pickle_module, name));
}

// (reconstructor, (argument,)); steals `argument`.
PyObject* reduction(const char* name, PyObject* argument) {
    Ref held(argument);
    Ref restore(reconstructor(name));
    return check(Py_BuildValue("(O(O))", restore.get(), held.get()));
}

// The packed form of a value as a new bytes object: a reducer cannot tell the protocol, and
// bytes pickle under every one and pass deepcopy as they are, where a PickleBuffer needs
// protocol 5 and cannot be copied.
template <class T>
PyObject* payload(const T& value) {
    const std::string what = std::string("pickled ") + class_name<T>;
    const packed::Packing<T> packing(value);
    const std::uint64_t size = guard_bytes(packing.size(), 1, what.c_str());
    Ref bytes(check(PyBytes_FromStringAndSize(nullptr, Py_ssize_t(size))));
    packing.write({reinterpret_cast<std::byte*>(PyBytes_AS_STRING(bytes.get())), std::size_t(size)});
    return bytes.release();
}

template <class T>
PyObject* reduce_value(PyObject* obj) {
    auto value = read_receiver<T>(obj);
    return reduction(Pickled<T>::Restore::name, payload(*value));
}

PyObject* reduce_boundary(PyObject* obj) {
    const Boundary kind = *peek_receiver<Boundary>(obj);
    return reduction(RestoreBoundary::name, new_int(std::int64_t(kind)));
}

using Reduce = Callable<Module, "reduce(value)">;
PyObject* reduce(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(Reduce::signature, args, n, kw);
        PyTypeObject* type = Py_TYPE(a[0]);
        if (type == ClassOf<Graph>::type()) return reduce_value<Graph>(a[0]);
        if (type == ClassOf<Unitcell>::type()) return reduce_value<Unitcell>(a[0]);
        if (type == ClassOf<Basis>::type()) return reduce_value<Basis>(a[0]);
        if (type == ClassOf<Boundary>::type()) return reduce_boundary(a[0]);
        raise(PyExc_TypeError,
              "argument 'value': " + cannot_convert(a[0], "Graph, Unitcell, Basis or Boundary"));
    });
}

// graph(payload), basis(payload), unitcell(payload): the value a payload packs, or ValueError
// naming what is wrong with it. A payload whose counts ask for more storage than the process can
// have is refused by the storage guard before anything is made (MemoryError).
template <class T>
PyObject* restore(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(Pickled<T>::Restore::signature, args, n, kw);
        BytesArgument payload(a, 0);
        const std::span<const std::byte> bytes = payload.bytes();
        auto unpacked = [&] {
            try {
                return run_contained([&] { return Pickled<T>::unpack(bytes); });
            } catch (const StorageRefused& e) {
                throw PyFailure(PyExc_MemoryError, std::string(e.what()))
                    .with_note("asked for by a pickled " + std::string(class_name<T>) + " of " +
                               std::to_string(bytes.size()) + " bytes");
            }
        }();
        if (!unpacked) raise(PyExc_ValueError, unpacked.error().message());
        return wrap(unpacked.take());
    });
}

// boundary(kind): the member itself, so that identity survives pickling and copying.
PyObject* restore_boundary(PyObject*, PyObject* const* args, Py_ssize_t n, PyObject* kw) {
    return guarded([&] {
        Args a = bind(RestoreBoundary::signature, args, n, kw);
        const std::int64_t kind = as_argument(a.name(0), [&] { return index_i64(a[0]); });
        if (kind != std::int64_t(Boundary::Open) && kind != std::int64_t(Boundary::Periodic))
            raise(PyExc_ValueError,
                  "unknown boundary kind " + std::to_string(kind) + ": 0 is Open, 1 is Periodic");
        if (!ClassOf<Boundary>::type()) raise_fetched();
        return Py_NewRef(state().boundary_members[std::size_t(kind)]);
    });
}

PyMethodDef functions[] = {
    method<Reduce>(reduce),
    method<Pickled<Graph>::Restore>(restore<Graph>),
    method<Pickled<Unitcell>::Restore>(restore<Unitcell>),
    method<Pickled<Basis>::Restore>(restore<Basis>),
    method<RestoreBoundary>(restore_boundary),
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT,
                          kModuleName,
                          "What pickles of morvane's values name: their reconstructors. Made and "
                          "registered by `import morvane`; not for direct use.",
                          0,
                          functions,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};

}  // namespace

void register_pickling() {
    PyObject*& module = state().pickle_module;
    if (!module) module = check(PyModule_Create(&definition));
    if (PyDict_SetItemString(PyImport_GetModuleDict(), kModuleName, module) < 0) raise_fetched();
    Ref copyreg(check(PyImport_ImportModule("copyreg")));
    Ref reducer(check(PyObject_GetAttrString(module, Reduce::name)));
    for (int slot = 0; slot < kClassCount; ++slot) {
        PyObject* type = reinterpret_cast<PyObject*>(state().classes[slot]);
        if (!type) raise(PyExc_SystemError, "morvane: a class is registered for pickling before it exists");
        Ref done(check(PyObject_CallMethod(copyreg.get(), "pickle", "OO", type, reducer.get())));
    }
}

}  // namespace morvane::py
