#pragma once
// Sorting of eigenpairs and the diagonalisation step of the SCF inside an orbital subspace.
#include <complex>
#include <cstdint>

#include "algebralib/linalg_procs.hpp"

namespace qx {

// Sorts e ascending (selection sort, first minimum wins) and permutes the columns of v alike.
void order(double* e, double* v, std::int64_t n);
// The same sort with complex eigenvector columns (n x n).
void order_2c(double* e, std::complex<double>* v, std::int64_t n);

// Diagonalises the packed Fock matrix f (order n) in the space of the m columns of co (n x m);
// on acceptance co := co*X and eps := the sorted eigenvalues. With check, an update whose sorted
// eigenvector matrix has some |1 - |X(i,i)|| > 0.5 is refused. With timing, the transformation and the
// eigensolver are timed under the step names "diag_tritrn" and "diag_rdiag" (timex).
void prediag(const double* f, double* co, double* eps, std::int64_t n, std::int64_t m, bool check, bool timing,
             std::int64_t mode, const mpiparam& mpinodes);

// Jacobi eigensolver for small packed matrices: rotations multiplied onto v, eigenvalues left on the
// diagonal of a; ierr 0 on success, 1 when 64 sweeps did not suffice.
void erduw(double* a, double* v, std::int64_t n, double factor, std::int64_t& ierr);

} // namespace qx
