#include "frame/failure.hpp"

#include <new>

#include "frame/ref.hpp"
#include "frame/state.hpp"
#include "storage.hpp"

namespace morvane::py {

PyFailure::PyFailure(PyFailure&& o) noexcept
    : type_(o.type_), message_(std::move(o.message_)), notes_(std::move(o.notes_)), fetched_(o.fetched_) {
    o.fetched_ = nullptr;
}

PyFailure::~PyFailure() { Py_XDECREF(fetched_); }

PyObject* take_raised() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    return PyErr_GetRaisedException();
#else
    // CPython 3.11: normalised here, with the traceback put on the exception as 3.12 keeps it.
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (!type) return nullptr;
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && PyExceptionInstance_Check(value)) PyException_SetTraceback(value, tb);
    Py_DECREF(type);
    Py_XDECREF(tb);
    return value;
#endif
}

void set_raised(PyObject* exception) noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(exception);
#else
    PyObject* type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception)));
    PyErr_Restore(type, exception, PyException_GetTraceback(exception));
#endif
}

PyFailure PyFailure::fetch() {
    PyFailure f;
    f.fetched_ = take_raised();
    if (!f.fetched_) {
        f.type_ = PyExc_SystemError;
        f.message_ = "attempted to fetch exception but none was set";
    }
    return f;
}

void PyFailure::restore() && {
    if (fetched_) {
        set_raised(fetched_);
        fetched_ = nullptr;
        return;
    }
    const char* message = nullptr;
    if (const auto* c = std::get_if<const char*>(&message_)) message = *c;
    else message = std::get<std::string>(message_).c_str();
    if (notes_.empty()) {
        PyErr_SetString(type_, message);
        return;
    }
    // With notes the exception is made here, the only place where notes are attached.
    Ref text(PyUnicode_FromString(message));
    Ref exception(text ? PyObject_CallOneArg(type_, text.get()) : nullptr);
    if (!exception) return;  // the interpreter's error stays set
    for (const std::string& note : notes_) {
        // A note is help, not the failure: if it cannot be added, the exception goes without it.
        Ref n(PyUnicode_DecodeUTF8(note.data(), static_cast<Py_ssize_t>(note.size()), "replace"));
        Ref added(n ? PyObject_CallMethod(exception.get(), "add_note", "O", n.get()) : nullptr);
        if (!added) PyErr_Clear();
    }
    PyErr_SetObject(type_, exception.get());
}

PyFailure PyFailure::wrap_argument(const char* parameter) && {
    std::string prefix = std::string("argument '") + parameter + "': ";
    if (!fetched_) {
        if (type_ != PyExc_TypeError) return std::move(*this);
        const auto* c = std::get_if<const char*>(&message_);
        return PyFailure(PyExc_TypeError, prefix + (c ? std::string(*c) : std::get<std::string>(message_)));
    }
    if (reinterpret_cast<PyObject*>(Py_TYPE(fetched_)) != PyExc_TypeError) return std::move(*this);
    // A fetched exact TypeError is replaced by a new one whose cause is the old one's cause.
    Ref text(PyObject_Str(fetched_));
    if (!text) return fetch();
    // Joined as Python text, so that a message without a UTF-8 form is carried over unchanged.
    Ref message(PyUnicode_FromFormat("%s%U", prefix.c_str(), text.get()));
    if (!message) return fetch();
    Ref replacement(PyObject_CallOneArg(PyExc_TypeError, message.get()));
    if (!replacement) return fetch();
    if (PyObject* cause = PyException_GetCause(fetched_)) PyException_SetCause(replacement.get(), cause);
    PyFailure f;
    f.fetched_ = replacement.release();
    return f;
}

bool PyFailure::is_internal_failure() const {
    PyObject* type = fetched_ ? reinterpret_cast<PyObject*>(Py_TYPE(fetched_)) : type_;
    return type && PyType_Check(type) && internal_failure_type() &&
           PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(type),
                            reinterpret_cast<PyTypeObject*>(internal_failure_type()));
}

void set_python_error() noexcept {
    try {
        throw;
    } catch (const StorageRefused& e) {
        PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const std::bad_alloc&) {
        // Memory ran out outside the guard's view: still said with what is known.
        const std::string message = failed_allocation_message("memory", 0);
        if (message.empty()) PyErr_NoMemory();
        else PyErr_SetString(PyExc_MemoryError, message.c_str());
    } catch (const std::exception& e) {
        set_internal_failure(e.what());
    } catch (...) {
        set_internal_failure("morvane: an internal failure occurred");
    }
}

PyObject* internal_failure_type() {
    PyObject*& type = state().internal_failure;
    if (!type) {
        type = PyErr_NewExceptionWithDoc(
            "morvane.InternalFailure",
            "An internal failure of morvane. It derives from BaseException, not Exception, so that "
            "like SystemExit it propagates to the top level instead of being caught by handlers for "
            "ordinary errors.",
            PyExc_BaseException, nullptr);
    }
    return type;
}

void set_internal_failure(const char* message) {
    PyObject* type = internal_failure_type();
    if (!type) return;  // the interpreter's error from making the type stays set
    PyErr_SetString(type, message);
}

std::string cannot_convert(PyObject* obj, const char* target) {
    std::string name = "?";
    if (Ref q{PyType_GetQualName(Py_TYPE(obj))}) {
        if (const char* s = PyUnicode_AsUTF8(q.get())) name = s;
        else PyErr_Clear();
    } else {
        PyErr_Clear();
    }
    return "'" + name + "' object cannot be converted to '" + target + "'";
}

std::string dimension_mismatch(const char* what, std::uint64_t expected, std::uint64_t got) {
    return std::string(what) + " dimension mismatch: expected " + std::to_string(expected) + ", got " +
           std::to_string(got);
}

}  // namespace morvane::py
