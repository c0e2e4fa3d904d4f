#pragma once
// The Boys function F_m(T) = integral over [0, 1] of t^(2m) exp(-T t^2) dt and its relatives.
// Result arrays are indexed from order 0.
#include <cstdint>

namespace qx {

// f[k] = c1 * sqrt(c2) * F_k(t), k = 0..m. For t < 10 and m <= 9 ten values are written, so f must hold
// max(m + 1, 10) values.
void fnboys(double t, double c1, double c2, double* f, std::int64_t m);
// f[k] = c * F_k(t), k = 0..m; same array size rule as fnboys.
void fnboys_v(double t, double c, double* f, std::int64_t m);
// f[k] = F_k(t), k = 0..m, by the series (t <= 18) or the asymptotic series (t > 18).
void gammav(double t, std::int64_t m, double* f);
// F_m(t) as a function value.
double gammaf(double t, std::int64_t m);
// g_n = c1 * sqrt(c2) * (-s)^n * F_n(t) for n = 0..3, and g4 as well when nmax is 4.
void numfit(double t, double c1, double c2, double s, double& g0, double& g1, double& g2, double& g3,
            double& g4, std::int64_t nmax);

// Highest order the Boys routines accept (the engines ask for at most 4 * 6 + 6).
inline constexpr std::int64_t boys_max_order = 60;

} // namespace qx
