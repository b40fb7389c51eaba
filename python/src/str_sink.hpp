// The storage the document writers fill from Python: the str being made. A compact ASCII str has
// its characters as one byte each, so the writer formats straight into it and the str is shrunk
// to the text once; no second buffer of the text's size exists.
#pragma once

#include <Python.h>

#include <cstddef>

#include "xml/text_buffer.hpp"

namespace morvane::py {

class StrSink final : public xml::TextSink {
public:
    StrSink() = default;
    StrSink(const StrSink&) = delete;
    StrSink& operator=(const StrSink&) = delete;
    ~StrSink() override { Py_XDECREF(str_); }

    char* reserve(std::size_t used, std::size_t capacity) override;
    void finish(std::size_t size, bool ascii) override;

    // The finished text as a new str. A text with bytes from 0x80 up (a non-ASCII entry name) was
    // written into the str's storage as UTF-8 and is decoded into a str of its own instead.
    PyObject* take();

private:
    PyObject* str_ = nullptr;  // owned, not yet shown to anyone: resizable in place
    std::size_t size_ = 0;
    bool ascii_ = true;
};

}  // namespace morvane::py
