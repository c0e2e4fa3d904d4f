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

} // namespace qx
