#pragma once
// Rys quadrature: n roots u_i = t_i^2/(1 - t_i^2) and weights w_i with
// sum_i w_i x_i^k = F_k(X) (x_i = t_i^2) for k = 0..2n-1. Result arrays hold at least 20 values.
#include <cstdint>

namespace qx {

inline constexpr std::int64_t rys_max_roots = 19;

void rt123(double x, double* u, double* w, std::int64_t n);  // n = 1..3 (n < 1 counts as 1)
void root4(double x, double* u, double* w, std::int64_t n);  // 4 roots, n not read
void root5(double x, double* u, double* w, std::int64_t n);  // 5 roots, n not read
void droot(double x, double* u, double* w, std::int64_t n);  // 1..19 roots
// The caller's choice of routine by the number of roots.
void rys_roots(double x, double* u, double* w, std::int64_t n);

} // namespace qx
