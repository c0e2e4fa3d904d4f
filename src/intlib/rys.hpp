#pragma once
// Rys quadrature: n roots u_i = t_i^2/(1 - t_i^2) and weights w_i with
// sum_i w_i x_i^k = F_k(X) (x_i = t_i^2) for k = 0..2n-1. Result arrays hold at least 20 values.
#include <cstdint>

namespace qx {

inline constexpr std::int64_t rys_max_roots = 19;

void rt123(double x, double* u, double* w, std::int64_t n); // n = 1..3 (n < 1 counts as 1)
void root4(double x, double* u, double* w, std::int64_t n); // 4 roots, n not read
void root5(double x, double* u, double* w, std::int64_t n); // 5 roots, n not read
void droot(double x, double* u, double* w, std::int64_t n); // 1..19 roots
// The caller's choice of routine by the number of roots.
void rys_roots(double x, double* u, double* w, std::int64_t n);

} // namespace qx

namespace qx {

// Moments F_k(t), k = 0..m, of the Rys weight (series for 2t <= 80, asymptotic form above).
void dfunc(double t, double* f, std::int64_t m);
// Gram-Schmidt of the monomials 1, x, ..., x^(n-1) against the moment matrix s (n x n, s(i,j) = F_(i+j));
// column j of the upper-triangular c holds the orthonormal polynomial of degree j. v, y: work of n values.
void dsmit(double* c, const double* s, double* v, double* y, std::int64_t n);
// The k roots of the polynomial a(0..k), root m bracketed by the entry values rt(m-1) (0 for m = 1) and
// rt(m); regula falsi with shrinking brackets.
void dnode(const double* a, double* rt, std::int64_t k);

} // namespace qx
