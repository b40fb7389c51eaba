#include "str_sink.hpp"

#include "frame/failure.hpp"

namespace morvane::py {

char* StrSink::reserve(std::size_t, std::size_t capacity) {
    // The writer's storage guard has bounded capacity by PTRDIFF_MAX, which is PY_SSIZE_T_MAX.
    const auto length = static_cast<Py_ssize_t>(capacity);
    if (!str_) {
        str_ = check(PyUnicode_New(length, 127));
    } else if (PyUnicode_Resize(&str_, length) < 0) {
        raise_fetched();  // the str is left as it was, and released with the sink
    }
    return static_cast<char*>(PyUnicode_DATA(str_));
}

void StrSink::finish(std::size_t size, bool ascii) {
    size_ = size;
    ascii_ = ascii;
}

PyObject* StrSink::take() {
    if (!ascii_) {
        return check(PyUnicode_DecodeUTF8(static_cast<const char*>(PyUnicode_DATA(str_)),
                                          static_cast<Py_ssize_t>(size_), nullptr));
    }
    // Shrinking gives the unused reservation back; the characters stay where they are.
    if (PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(size_)) < 0) raise_fetched();
    PyObject* text = str_;
    str_ = nullptr;
    return text;
}

}  // namespace morvane::py
