#pragma once
// The small dense solvers of the force field and the Coulomb integrals of its charge equilibration.
#include <cstdint>
#include <ostream>
#include <vector>

namespace qx::uff {

// Coulomb integral (hartree) between the densities of two normalised Slater s orbitals with exponents
// za, zb (1/bohr) and classes na, nb (0 = 1s, 2 = 2s, 4 = 3s) at distance r (bohr); ldiff selects the formula
// for two different exponents, otherwise za alone is used. An invalid class stops the run.
double jab(double za, double zb, double r, std::int64_t na, std::int64_t nb, bool ldiff);

// Crout LU with implicit (row-scaled) partial pivoting, in place on the column-major a (leading
// dimension np); pivot receives the row exchanged with row j at step j, d the sign of the permutation.
void ludcmp(double* a, std::int64_t n, std::int64_t np, std::vector<std::int64_t>& pivot, double& d,
            std::ostream& out);
// Overwrites b with the solution for a matrix decomposed by ludcmp.
void lubksb(const double* a, std::int64_t n, std::int64_t np, const std::vector<std::int64_t>& pivot,
            double* b);
// Solves a x = b (a, column-major n x n, is overwritten by its factors; b is left unchanged).
void lu(std::int64_t n, double* a, const double* b, double* x, std::ostream& out);

// A = U diag(w) V^T by Householder bidiagonalisation and implicit-shift QR sweeps (m >= n, column-major,
// leading dimensions m and n); a becomes U. The singular values come in the order the sweeps leave them.
void ncsvdcmp(double* a, std::int64_t m, std::int64_t n, double* w, double* v, std::ostream& out);
// x = V diag(1/w) U^T b, dropping every j with w(j) = 0.
void ncsvbksb(const double* u, const double* w, const double* v, std::int64_t m, std::int64_t n,
              const double* b, double* x);
// x = A+ b for the n x n matrix a (column-major, overwritten) by ncsvdcmp and ncsvbksb, dropping every
// singular value below rel times the largest.
void svd_pseudo_inverse_solve(double* a, std::int64_t n, double rel, const double* b, double* x,
                              std::ostream& out);

// x = A+ b for the symmetric matrix A, given as the leading order-n block of the packed lower triangle ap,
// dropping every direction whose singular value falls below rel times the largest: the least-squares
// step of the Newton method. A symmetric matrix's singular values are the magnitudes of its eigenvalues
// and its singular vectors its eigenvectors (up to sign), so one divide-and-conquer eigensolution gives
// the pseudo-inverse of svd_pseudo_inverse_solve at a fraction of the cost; should it fail, that is used.
void pseudo_inverse_solve(const double* ap, std::int64_t n, double rel, const double* b, double* x,
                          std::ostream& out);
// The lowest eigenvalue of the leading order-n block of the packed lower triangle ap, with its unit
// eigenvector in v (0 and a zero vector should the eigensolver fail).
double lowest_eigenpair(const double* ap, std::int64_t n, std::vector<double>& v);

// y = F x for the packed symmetric F of order n, each y(i) summed over k = 1..n in order, walking F once
// in storage order (y, distinct from x, need not be zeroed).
void packed_symv(const double* f, std::int64_t n, const double* x, double* y);
// disp = -F g with F the packed symmetric fmat of order n.
void cpdisp(double* disp, const double* fmat, const double* g, std::int64_t n);
// Geometry DIIS over the last m points (histories emat, qold, gold: n x m, kept by the caller); k counts
// the cycles from 1. Until the history is full the point is only recorded; then disp becomes the step to
// the affine combination of smallest error, corrected by -F g of that combination.
void uffgdiis(double* disp, std::int64_t k, std::int64_t n, std::int64_t m, const double* xyz,
              const double* g, const double* fmat, double* emat, double* qold, double* gold,
              std::ostream& out);

} // namespace qx::uff
