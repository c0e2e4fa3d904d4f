#pragma once
// Screening charges from a potential through the stored Cholesky factor of the A-matrix.
#include <cstdint>

namespace qx::cosmo {

// Solves A x = s b with A = L L^T, a1mat the packed lower factor by rows with reciprocal diagonal
// (n(n + 1)/2 values). x may be b. With n below 1 nothing is read or written; a call without a factor
// stops the run.
void coschol2(const double* a1mat, double* x, const double* b, std::int64_t n, double s);

} // namespace qx::cosmo
