#pragma once
// Factorials, binomial tables and a compacting column copy of the integral library.
#include <cstdint>

namespace qx {

// n! as a real (1 for n <= 1).
double fakt(std::int64_t n);
// Binomial table B(j, k) = C(k, j) for 0 <= j <= k <= n, leading dimension n + 1, by the multiplicative
// rule and symmetry; entries with j > k are left as they were.
void wkbinominit(double* b, std::int64_t n);
// The same table by factorials, the whole (n+1) x (n+1) table cleared first (nothing for n < 0).
void binominit(double* b, std::int64_t n);
// b(1..ldb, c) = a(1..ldb, c) for the n columns c; a has leading dimension lda >= ldb.
void invtr(const double* a, double* b, std::int64_t lda, std::int64_t n, std::int64_t ldb);

// The global binomial table of the two-electron engines (n = 25), filled by the index-table set-up.
double* global_binomials();
inline constexpr std::int64_t global_binomial_order = 25;

} // namespace qx
