#pragma once
// Boys-function values of the two-electron engines.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qx::eri {

// out[m] = f * sqrt(s) * F_m(T), m = 0 ... mmax (mmax <= 48), T >= 0.
void fnboys(double T, double f, double s, double* out, std::int64_t mmax);
// out[m] = f * F_m(T), m = 0 ... mmax (mmax <= 48), T >= 0.
void fnboys_v(double T, double f, double* out, std::int64_t mmax);

// The fitted polynomials and the routines on them live here, inline, so that the kernels that call them
// once per primitive quartet have them compiled into their own loops.
namespace boys_fit {

#include "intlib/eri_boys_fit_tables.inc"

// Row of the 19-row tables for entry n = int((T + 1)/0.9) of the index table.
constexpr int row_index[43] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 11, 12, 12,
                               13, 13, 14, 14, 14, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17,
                               17, 17, 18, 18, 18, 18, 18, 19, 19, 19, 19, 19, 19};

inline double horner(const double* c, double T) {
    double r = c[9];
    for (int k = 8; k >= 0; --k)
        r = r * T + c[k];
    return r;
}

inline int row19(double T) {
    int n = static_cast<int>(1.1111111111111112 * T + 1.1111111111111112);
    if (n > 42) n = 42;
    return row_index[n] - 1;
}

inline int row6(double T) {
    int r = static_cast<int>(1.4285714626312256 * T + 1.1428571939468384);
    if (r > 6) r = 6;
    return r - 1;
}

} // namespace boys_fit

// F_0 and F_1 from the fitted polynomials (generated offline, see tools/gen_eri_boys.cpp).
inline double fit_f0(double T) { // 0 <= T < 37.7, row by the 42-entry index table
    return boys_fit::horner(boys_fit::boys_f0_rows[boys_fit::row19(T)], T);
}

inline void fit_f0_f1(double T, double& f0, double& f1) {
    int r = boys_fit::row19(T);
    f0 = boys_fit::horner(boys_fit::boys_f0_rows[r], T);
    f1 = boys_fit::horner(boys_fit::boys_f1_rows[r], T);
}

inline void fit_small_f2_exp(double T, double& f2, double& e) { // 0 <= T <= 4.1
    int r = boys_fit::row6(T);
    f2 = boys_fit::horner(boys_fit::boys_f2_small_rows[r], T);
    e = boys_fit::horner(boys_fit::boys_exp_small_rows[r], T);
}

inline void fit_small_f4_exp(double T, double& f4, double& e) { // 0 <= T <= 4.1
    int r = boys_fit::row6(T);
    f4 = boys_fit::horner(boys_fit::boys_f4_small_rows[r], T);
    e = boys_fit::horner(boys_fit::boys_exp_small_rows[r], T);
}

// e^(-T) for 0 <= T <= 700 without a library call (the kernels need it once per primitive quartet above
// T = 4.1): T = n ln 2 + r with |r| <= ln 2 / 2, e^(-r) by its Taylor series to r^13 (the rest is below
// 5e-18 of the value), times 2^(-n) put into the exponent bits. Within two units in the last place.
inline double exp_neg(double T) {
    constexpr double log2e = 1.4426950408889634, shift = 6755399441055744.0; // 1.5 2^52: rounds to integer
    constexpr double ln2_hi = 6.93147180369123816490e-01, ln2_lo = 1.90821492927058770002e-10;
    const double n = (T * log2e + shift) - shift;
    const double x = -((T - n * ln2_hi) - n * ln2_lo);
    constexpr double c[14] = {1.0,
                              1.0,
                              1.0 / 2,
                              1.0 / 6,
                              1.0 / 24,
                              1.0 / 120,
                              1.0 / 720,
                              1.0 / 5040,
                              1.0 / 40320,
                              1.0 / 362880,
                              1.0 / 3628800,
                              1.0 / 39916800,
                              1.0 / 479001600,
                              1.0 / 6227020800};
    double p = c[13];
    for (int k = 12; k >= 0; --k)
        p = p * x + c[k];
    const auto bits = static_cast<std::uint64_t>(1023 - static_cast<std::int64_t>(n)) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// Reduced Boys values of the kernels of total angular momentum 3 and 4:
// G_m = (-rho)^m F_m(T) pref sqrt(s), m = 0 ... 3 (and 4 when kmax = 4).
// pref may be overwritten (with pref*sqrt(s) below T = 37.69).
inline void numfit(double T, double& pref, double s, double rho, double& g0, double& g1, double& g2,
                   double& g3, double& g4, std::int64_t kmax) {
    if (T >= 37.69) {
        g0 = pref * std::sqrt(1.570796326794896 * s / (2 * T));
        double d = -rho / (2 * T);
        g1 = d * g0;
        g2 = 3 * d * g1;
        g3 = 5 * d * g2;
        if (kmax == 4) g4 = 7 * d * g3;
        return;
    }
    pref *= std::sqrt(s);
    const double K = pref;
    if (T > 4.0999) {
        double f0 = fit_f0(T);
        double e = exp_neg(T);
        double c = -rho / (2 * T);
        double ke = K * e;
        g0 = K * f0;
        g1 = (g0 - ke) * c;
        ke *= -rho;
        g2 = (3 * g1 - ke) * c;
        ke *= -rho;
        g3 = (5 * g2 - ke) * c;
        if (kmax == 4) {
            ke *= -rho;
            g4 = (7 * g3 - ke) * c;
        }
        return;
    }
    double f4, e;
    fit_small_f4_exp(T, f4, e);
    double t2 = 2 * T;
    double f3 = (t2 * f4 + e) * (1.0 / 7);
    double f2 = (t2 * f3 + e) * (1.0 / 5);
    double f1 = (t2 * f2 + e) * (1.0 / 3);
    double f0 = t2 * f1 + e;
    g0 = K * f0;
    g1 = -rho * K * f1;
    g2 = rho * rho * K * f2;
    g3 = -rho * rho * rho * K * f3;
    if (kmax == 4)
        g4 = rho * rho * rho * rho * K * f4;
    else
        g4 = K * f4;
}

} // namespace qx::eri
