// Failures inside the calling frame. A PyFailure is the pending error: an exception type with a
// constant or owned message (the exception object is made only when handed to the interpreter),
// or an exception fetched from the interpreter. InternalFailure is a fault of ours that is not a
// model assertion (for instance NumPy's array interface being unavailable).
#pragma once

#include <Python.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace morvane::py {

class PyFailure {
public:
    PyFailure(PyObject* type, const char* constant) : type_(type), message_(constant) {}
    PyFailure(PyObject* type, std::string owned) : type_(type), message_(std::move(owned)) {}
    PyFailure(PyFailure&& o) noexcept;
    PyFailure& operator=(PyFailure&&) = delete;
    ~PyFailure();

    // The interpreter's current exception, or SystemError when it reported failure without one.
    static PyFailure fetch();

    // Adds a note (BaseException.add_note) that the exception gets when it is made; empty adds none.
    PyFailure&& with_note(std::string note) && {
        if (!note.empty()) notes_.push_back(std::move(note));
        return std::move(*this);
    }

    // Hands the error to the interpreter as its current exception.
    void restore() &&;
    // Argument-error wrapping: an exact TypeError gets the parameter name, anything else passes.
    PyFailure wrap_argument(const char* parameter) &&;
    // Whether the error is of the internal-failure type, which no handler of ours may swallow.
    bool is_internal_failure() const;

private:
    PyFailure() = default;

    PyObject* type_ = nullptr;  // borrowed: a built-in exception type
    std::variant<const char*, std::string> message_;
    std::vector<std::string> notes_;
    PyObject* fetched_ = nullptr;  // owned: a fetched exception, with its traceback
};

class InternalFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The interpreter's current exception as one object (an exception instance carrying its
// traceback), taken away from the interpreter; nullptr when none is set. The one place that knows
// how each interpreter hands it over: 3.12 and later as one object, 3.11 as a type, value and
// traceback that may still need normalising.
PyObject* take_raised() noexcept;
// Makes `exception` (an exception instance, stolen) the interpreter's current exception.
void set_raised(PyObject* exception) noexcept;

[[noreturn]] inline void raise(PyObject* type, const char* constant) { throw PyFailure(type, constant); }
[[noreturn]] inline void raise(PyObject* type, std::string owned) { throw PyFailure(type, std::move(owned)); }
[[noreturn]] inline void raise_fetched() { throw PyFailure::fetch(); }

// Checks the result of an interpreter call that returns a new reference.
inline PyObject* check(PyObject* result) {
    if (!result) raise_fetched();
    return result;
}

// Sets the interpreter's error for the C++ exception being handled, when it is not a pending
// error: a refused storage request or exhausted memory as MemoryError, anything else (a model
// assertion outside containment included) as the internal failure. Call only in a catch clause.
void set_python_error() noexcept;

// Sets the internal-failure exception (made on first need) with the given message.
void set_internal_failure(const char* message);
PyObject* internal_failure_type();

// "'<type qualname>' object cannot be converted to '<target>'"
std::string cannot_convert(PyObject* obj, const char* target);

// "<what> dimension mismatch: expected <expected>, got <got>"
std::string dimension_mismatch(const char* what, std::uint64_t expected, std::uint64_t got);

}  // namespace morvane::py
