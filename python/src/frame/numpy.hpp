// NumPy arrays without building against NumPy: the array-interface table is taken from the
// `_ARRAY_API` capsule on the first array build, for NumPy 1 and 2 alike.
#pragma once

#include <Python.h>

#include <cstdint>
#include <span>
#include <vector>

#include "indices.hpp"
#include "storage.hpp"

namespace morvane::py {

enum class Dtype { Int32, UInt64, Float64 };

// A one-dimensional int32 array that takes over `values` through a private holder object.
PyObject* new_array(BigVector<std::int32_t>&& values);

// A (rows, cols) array filled in place from row-major values; no rows gives the shape (0, 0).
PyObject* new_array_2d(Dtype dtype, const void* values, std::size_t rows, std::size_t cols);

// A (rows, cols) uint64 array of graph indices, of either stored width.
PyObject* new_array_2d(IndexView values, std::size_t rows, std::size_t cols);

// A two-dimensional float64 array from a list of rows; cols is the first row's length, and a
// row of another length is refused with ValueError "invalid length: ...".
PyObject* new_array_2d(const std::vector<std::vector<double>>& rows);

}  // namespace morvane::py
