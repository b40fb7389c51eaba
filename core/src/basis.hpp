// A basis: the d×d matrix whose column j is basis vector j, stored column by column.
#pragma once

#include <cstdint>
#include <vector>

namespace morvane {

class Basis {
public:
    // Takes over `column_major` (rows × columns values, column by column); rows must equal columns.
    static Basis from_columns(std::uint64_t rows, std::uint64_t columns, std::vector<double> column_major);
    static Basis simple(std::uint64_t dimension);

    std::uint64_t dimension() const { return dimension_; }
    double element(std::uint64_t i, std::uint64_t j) const { return m_[i + j * dimension_]; }
    const std::vector<double>& column_major() const { return m_; }
    double volume() const;

private:
    Basis(std::uint64_t d, std::vector<double> m) : dimension_(d), m_(std::move(m)) {}

    std::uint64_t dimension_;
    std::vector<double> m_;
};

}  // namespace morvane
