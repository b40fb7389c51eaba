// The guarded entry: the only try/catch boundary between the module and the interpreter, and
// run_contained, the inner boundary that turns a model assertion into RuntimeError.
#pragma once

#include <Python.h>

#include <new>
#include <string>

#include "contract.hpp"
#include "frame/failure.hpp"

namespace morvane::py {

// What an entry does with a pending error: hand it to the interpreter.
struct RaisePending {
    PyObject* operator()(PyFailure&& f) const {
        std::move(f).restore();
        return nullptr;
    }
};

// Runs `body`; no C++ exception leaves. A pending error goes to `on_pending` (by default, to the
// interpreter); any other failure is set as the interpreter's error by set_python_error.
template <class Body, class OnPending = RaisePending>
PyObject* guarded(Body&& body, OnPending on_pending = {}) noexcept {
    try {
        return body();
    } catch (PyFailure& f) {
        return on_pending(std::move(f));
    } catch (...) {
        set_python_error();
        return nullptr;
    }
}

// Runs a model operation; an assertion inside it becomes RuntimeError "morvane-core panicked"
// (its report is already on stderr), with the failed check and what the model's caller knew of
// the cause as notes. Exhausted memory passes through as MemoryError.
template <class Operation>
auto run_contained(Operation&& op) -> decltype(op()) {
    try {
        return op();
    } catch (const ContractViolation& e) {
        throw PyFailure(PyExc_RuntimeError, "morvane-core panicked")
            .with_note(std::string("failed check: ") + e.what())
            .with_note(e.note());
    }
}

}  // namespace morvane::py
