// The guarded entry: the only try/catch boundary between the module and the interpreter, and
// run_contained, the inner boundary that turns a model assertion into RuntimeError.
#pragma once

#include <Python.h>

#include <new>
#include <string>

#include "contract.hpp"
#include "frame/failure.hpp"
#include "storage.hpp"

namespace morvane::py {

template <class Body>
PyObject* guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (PyFailure& f) {
        std::move(f).restore();
    } catch (const StorageRefused& e) {
        PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const ContractViolation& e) {
        set_internal_failure(e.what());
    } catch (const std::exception& e) {
        set_internal_failure(e.what());
    } catch (...) {
        set_internal_failure("morvane: an internal failure occurred");
    }
    return nullptr;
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
    } catch (const InternalFailure& e) {
        throw PyFailure(PyExc_RuntimeError, "morvane-core panicked").with_note(e.what());
    }
}

}  // namespace morvane::py
