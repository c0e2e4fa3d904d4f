#pragma once
// Dense inverse, LU-based linear systems and the matrix exponential (n x n, column-major).
#include <cstdint>

namespace qx {

// A := A^-1 by Gauss-Jordan with complete pivoting; d := det A, or 0 when a pivot below tol occurs
// (A is then left partly transformed). l and m receive the pivot rows and columns.
void osinv1(double* a, std::int64_t n, double& d, double tol, std::int64_t* l, std::int64_t* m);

// A := its L (with the pivots) and unit upper U factors under column exchanges, det := det A, piv the
// exchanged pairs (2 entries per pair), nswap their count. Returns 0, or n when the last pivot is zero
// (the matrix is singular; det is then 0). A row without any usable pivot stops the run.
std::int64_t lufact(double* a, double& det, std::int64_t* piv, std::int64_t n, std::int64_t& nswap);

// Solves A X = B for the n x nrhs matrix B, B := X; A := its LU factors, det := det A.
// A singular matrix stops the run.
void lsolv(double* a, double* b, double& det, std::int64_t n, std::int64_t nrhs);

// E := exp(A) by scaling, a Taylor series truncated at tol (at most 30 terms) and squaring.
void expmat(double* e, const double* a, double tol, std::int64_t n);

// ---- products of mid-sized matrices on all threads ----
// The math library's own threads do not pay for the products of a few hundred rows that iterative solvers
// repeat many times; splitting the columns of the result among the run's threads, each running a
// one-thread product, does.
// The number of column ranges worth forming for n columns of a product of `flops` multiply-adds (1 for
// small products): it depends on the product only, so a result is the same whatever the thread count.
std::int64_t column_ranges(std::int64_t n, double flops);
// The run's threads worth using on that many ranges (1 inside a parallel region).
std::int64_t column_threads(std::int64_t ranges);
// The run's threads worth using on a loop over nn matrix elements (1 inside a parallel region or for
// small loops); the loops give every element to one thread, so the results do not depend on the count.
int loop_threads(std::int64_t nn);
// The columns [j0, j1) of range t of nt: contiguous ranges of near-equal width.
void column_range(std::int64_t n, std::int64_t t, std::int64_t nt, std::int64_t& j0, std::int64_t& j1);
// C := alpha op(A) B + beta C, op(A) m x k, B k x n not transposed, C m x n, the columns of C shared among
// the threads (the math library is held to one thread meanwhile).
void dgemm_columns(char transa, std::int64_t m, std::int64_t n, std::int64_t k, double alpha, const double* a,
                   std::int64_t lda, const double* b, std::int64_t ldb, double beta, double* c,
                   std::int64_t ldc);

} // namespace qx
