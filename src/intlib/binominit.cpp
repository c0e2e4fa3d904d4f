/*
 * Fills column-major tables in which C(k, j) is at b[k * (n + 1) + j], either by a recurrence or
 * from factorials, and packs matrix columns to a smaller leading dimension.
 */
#include "intlib/binominit.hpp"

#include "utilib/quit.hpp"

namespace qx {

double fakt(std::int64_t n) {
    if (n <= 1) return 1.0;
    if (n == 2) return 2.0;
    if (n == 3) return 6.0;
    double f = 1.0;
    for (std::int64_t k = 2; k <= n; ++k)
        f *= static_cast<double>(k);
    return f;
}

void wkbinominit(double* b, std::int64_t n) {
    const std::int64_t ld = n + 1;
    b[0] = 1.0;
    for (std::int64_t k = 1; k <= n; ++k) {
        double* col = b + k * ld;
        col[0] = 1.0;
        // For k = 4 this gives 1, 4 and 4 * 3 / 2 = 6; the next loop mirrors 4 and 1. Multiplying
        // before dividing keeps the steps whole while the products are exact.
        for (std::int64_t j = 1; j <= k / 2; ++j)
            col[j] = col[j - 1] * static_cast<double>(k + 1 - j) / static_cast<double>(j);
        for (std::int64_t j = k / 2 + 1; j <= k; ++j)
            col[j] = col[k - j];
    }
}

void binominit(double* b, std::int64_t n) {
    if (n < 0) return;
    const std::int64_t ld = n + 1;
    for (std::int64_t i = 0; i < ld * ld; ++i)
        b[i] = 0.0;
    for (std::int64_t k = 0; k <= n; ++k)
        for (std::int64_t j = 0; j <= k; ++j)
            b[k * ld + j] = fakt(k) / (fakt(j) * fakt(k - j));
}

void invtr(const double* a, double* b, std::int64_t lda, std::int64_t n, std::int64_t ldb) {
    if (lda < ldb) quit("Problem in invtr");
    // Ascending order also works in place, since a target never lies beyond its source.
    for (std::int64_t c = 0; c < n; ++c)
        for (std::int64_t r = 0; r < ldb; ++r)
            b[c * ldb + r] = a[c * lda + r];
}

double* global_binomials() {
    static double table[(global_binomial_order + 1) * (global_binomial_order + 1)] = {};
    return table;
}

} // namespace qx
