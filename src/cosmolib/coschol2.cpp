#include "cosmolib/coschol2.hpp"

#include "utilib/quit.hpp"

namespace qx::cosmo {

void coschol2(const double* a1mat, double* x, const double* b, std::int64_t n, double s) {
    // A cavity without segments has no charges to compute; the arrays are then not touched.
    if (n < 1) return;
    // a missing factor would give charges of nothing: refuse rather than return zeros
    if (a1mat == nullptr) quit("COSMO: ERROR: coschol2 called without the factor of the A-matrix");
    // forward: L y = s b, row i of the packed triangle is contiguous
    for (std::int64_t i = 1; i <= n; ++i) {
        const double* row = a1mat + i * (i - 1) / 2;
        double t = s * b[i - 1];
        double t0 = 0.0, t1 = 0.0, t2 = 0.0, t3 = 0.0;
        std::int64_t k = 1;
        for (; k + 3 <= i - 1; k += 4) {
            t0 += row[k - 1] * x[k - 1];
            t1 += row[k] * x[k];
            t2 += row[k + 1] * x[k + 1];
            t3 += row[k + 2] * x[k + 2];
        }
        for (; k <= i - 1; ++k)
            t0 += row[k - 1] * x[k - 1];
        t -= (t0 + t1) + (t2 + t3);
        x[i - 1] = t * row[i - 1];
    }
    // backward: L^T x = y, column i of L walks down the rows
    for (std::int64_t i = n; i >= 1; --i) {
        double t = x[i - 1];
        for (std::int64_t k = i + 1; k <= n; ++k)
            t -= a1mat[k * (k - 1) / 2 + i - 1] * x[k - 1];
        x[i - 1] = t * a1mat[i * (i + 1) / 2 - 1];
    }
}

} // namespace qx::cosmo
