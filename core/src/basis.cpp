/*
 * Builds square bases, either from column-major values or as the identity, and computes a basis's
 * volume as the absolute determinant of its matrix. Both builders run their contract and byte
 * checks before the private constructor takes over the vector. volume reads element (i, j) at m_[i
 * + j·d]. It uses closed forms up to three dimensions and Gaussian elimination on a row-major copy
 * above that.
 */
#include "basis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "contract.hpp"
#include "storage.hpp"

namespace morvane {

// The square check comes first, so a rectangular input is reported with both counts. The
// overflow-checked product must then equal the value count: 3 × 3 needs exactly 9 values.
Basis Basis::from_columns(std::uint64_t rows, std::uint64_t columns, std::vector<double> column_major) {
    MORVANE_EXPECT(rows == columns, "basis dimension mismatch: " + std::to_string(rows) + " rows, " +
                                        std::to_string(columns) + " columns");
    std::uint64_t count = 0;
    MORVANE_EXPECT(!__builtin_mul_overflow(rows, columns, &count) && column_major.size() == count,
                   "basis dimension mismatch");
    return Basis(rows, std::move(column_major));
}

// The byte guard runs on the overflow-checked d·d before anything is allocated. Each one lands at
// i + i·d, which is the diagonal in column-major order.
Basis Basis::simple(std::uint64_t d) {
    guard_bytes(checked_mul(d, d, "identity basis"), sizeof(double), "identity basis");
    std::vector<double> m(d * d, 0.0);
    for (std::uint64_t i = 0; i < d; ++i) m[i + i * d] = 1.0;
    return Basis(d, std::move(m));
}

// Zero dimensions give 1, the empty product. Every case ends in fabs, so the sign of the
// determinant never reaches the caller.
double Basis::volume() const {
    const std::uint64_t d = dimension_;
    auto M = [&](std::uint64_t i, std::uint64_t j) { return m_[i + j * d]; };
    double det;
    switch (d) {
        case 0: det = 1.0; break;
        case 1: det = M(0, 0); break;
        case 2: det = M(0, 0) * M(1, 1) - M(1, 0) * M(0, 1); break;
        // Cofactor expansion along row 0. m1 is the minor of entry (0, 1), which is why it is
        // subtracted.
        case 3: {
            double m0 = M(1, 1) * M(2, 2) - M(2, 1) * M(1, 2);
            double m1 = M(1, 0) * M(2, 2) - M(1, 2) * M(2, 0);
            double m2 = M(1, 0) * M(2, 1) - M(1, 1) * M(2, 0);
            det = (M(0, 0) * m0 - M(0, 1) * m1) + M(0, 2) * m2;
            break;
        }
        default: {
            // A NaN anywhere makes the determinant NaN, as in the closed forms above; the pivot
            // search below would otherwise pass over a NaN (no comparison with it holds).
            if (std::any_of(m_.begin(), m_.end(), [](double x) { return std::isnan(x); }))
                return std::numeric_limits<double>::quiet_NaN();
            // LU with partial pivoting on a row-major copy; the topmost of equal pivots wins.
            std::vector<double> a(d * d);
            for (std::uint64_t i = 0; i < d; ++i)
                for (std::uint64_t j = 0; j < d; ++j) a[i * d + j] = M(i, j);
            bool odd = false;
            for (std::uint64_t k = 0; k < d; ++k) {
                std::uint64_t p = k;
                double best = std::fabs(a[k * d + k]);
                for (std::uint64_t i = k + 1; i < d; ++i) {
                    double v = std::fabs(a[i * d + k]);
                    if (v > best) best = v, p = i;
                }
                // A column with no non-zero pivot is skipped. Its zero stays on the diagonal and
                // makes the product below zero.
                if (!(best != 0.0)) continue;  // no non-zero pivot: the diagonal keeps its zero
                if (p != k) {
                    for (std::uint64_t j = 0; j < d; ++j) std::swap(a[k * d + j], a[p * d + j]);
                    odd = !odd;
                }
                double pivot = a[k * d + k];
                for (std::uint64_t i = k + 1; i < d; ++i) {
                    double f = a[i * d + k] / pivot;
                    // Entries left of column k are already zero below row k, so the update starts
                    // at column k.
                    for (std::uint64_t j = k; j < d; ++j) a[i * d + j] -= f * a[k * d + j];
                }
            }
            // The determinant is the product of the eliminated diagonal, negated after an odd
            // number of row swaps. For example, diag(2, 2, 2, 2) needs no swap and gives 16.
            det = a[0];
            for (std::uint64_t k = 1; k < d; ++k) det *= a[k * d + k];
            if (odd) det = -det;
        }
    }
    return std::fabs(det);
}

}  // namespace morvane
