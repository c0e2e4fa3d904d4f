#pragma once
// Eigenvalues of a packed symmetric Hessian, printed, and the Hessian rebuilt from its eigenpairs with
// every eigenvalue x changed into x (alpha + beta exp(-gamma x)).
#include <cstdint>
#include <ostream>
#include <string_view>

namespace qx {

// Eigenvalues e (ascending) and eigenvectors v (n x n, column j for e(j)) of the packed h (order n).
void diagiv(const double* h, double* v, double* e, std::int64_t n, double thr);
// diagiv, then "Eigenvalues of <title> :" and the values five per line (5(1x,1pd12.5)) on out.
void eighess(const double* h, std::string_view title, double* eig, double* eigvec, std::int64_t n, double thr,
             std::ostream& out);
// eig := f(eig) and the packed h := eigvec diag(f(eig)) eigvec^T, with the line naming f on out.
void modeig(double alpha, double beta, double gamma, double* eig, const double* eigvec, double* h,
            std::int64_t n, std::ostream& out);

} // namespace qx
