// The bytes-like argument kind (bytes, bytearray, memoryview, PickleBuffer, …): the contiguous
// buffer its object exports, held for the rest of the call and released however the call ends.
// Any other object is refused with the interpreter's TypeError, wrapped with the parameter name.
#pragma once

#include <Python.h>

#include <cstddef>
#include <span>

#include "frame/bind.hpp"
#include "frame/convert.hpp"
#include "frame/failure.hpp"

namespace morvane::py {

class BytesArgument {
public:
    BytesArgument(const Args& a, int i) {
        as_argument(a.name(i), [&] {
            if (PyObject_GetBuffer(a[i], &view_, PyBUF_SIMPLE) < 0) raise_fetched();
        });
    }
    BytesArgument(const BytesArgument&) = delete;
    BytesArgument& operator=(const BytesArgument&) = delete;
    ~BytesArgument() { PyBuffer_Release(&view_); }

    std::span<const std::byte> bytes() const {
        return {static_cast<const std::byte*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }

private:
    Py_buffer view_{};
};

}  // namespace morvane::py
