#pragma once
// Boys-function values of the two-electron engines.
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Square root of a value the caller knows is not negative, as the bare instruction (the same correctly
// rounded result): std::sqrt keeps a test and a library call beside it for errno, and with that call on a
// side path the kernels' primitive loops spill their pointers and sums around it.
inline double sqrt_pos(double x) {
#if defined(__SSE2__)
    return _mm_cvtsd_f64(_mm_sqrt_pd(_mm_set1_pd(x)));
#else
    return std::sqrt(x);
#endif
}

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

// 2^(-j/32), j = 0 ... 31, rounded to nearest (from long double exp2l; the tests check them).
inline constexpr double exp2_neg32[32] = {0x1p+0,
                                          0x1.f50765b6e454p-1,
                                          0x1.ea4afa2a490dap-1,
                                          0x1.dfc97337b9b5fp-1,
                                          0x1.d5818dcfba487p-1,
                                          0x1.cb720dcef9069p-1,
                                          0x1.c199bdd85529cp-1,
                                          0x1.b7f76f2fb5e47p-1,
                                          0x1.ae89f995ad3adp-1,
                                          0x1.a5503b23e255dp-1,
                                          0x1.9c49182a3f09p-1,
                                          0x1.93737b0cdc5e5p-1,
                                          0x1.8ace5422aa0dbp-1,
                                          0x1.82589994cce13p-1,
                                          0x1.7a11473eb0187p-1,
                                          0x1.71f75e8ec5f74p-1,
                                          0x1.6a09e667f3bcdp-1,
                                          0x1.6247eb03a5585p-1,
                                          0x1.5ab07dd485429p-1,
                                          0x1.5342b569d4f82p-1,
                                          0x1.4bfdad5362a27p-1,
                                          0x1.44e086061892dp-1,
                                          0x1.3dea64c123422p-1,
                                          0x1.371a7373aa9cbp-1,
                                          0x1.306fe0a31b715p-1,
                                          0x1.29e9df51fdee1p-1,
                                          0x1.2387a6e756238p-1,
                                          0x1.1d4873168b9aap-1,
                                          0x1.172b83c7d517bp-1,
                                          0x1.11301d0125b51p-1,
                                          0x1.0b5586cf9890fp-1,
                                          0x1.059b0d3158574p-1};

// e^(-T) for 0 <= T <= 700 without a library call (the kernels need it once per primitive quartet above
// T = 4.1): T = (32 q + j) ln2/32 + r with |r| <= ln2/64, so e^(-T) = 2^(-q) 2^(-j/32) e^(-r); e^(-r) - 1
// by its Taylor series to r^6 (the rest is below 4e-18), added to the table value as a small correction,
// 2^(-q) put into the exponent bits. Within about one unit in the last place.
inline double exp_neg(double T) {
    constexpr double k32 = 46.166241308446828, shift = 6755399441055744.0; // 32/ln2; 1.5 2^52 rounds
    // ln2/32 in two parts, the first with 32 significant bits: n times it is exact for n < 2^21
    constexpr double ln2_hi = 6.93147180369123816490e-01 / 32, ln2_lo = 1.90821492927058770002e-10 / 32;
    const double n = (T * k32 + shift) - shift;
    const double x = -((T - n * ln2_hi) - n * ln2_lo);
    const double q =
        x * (1.0 + x * (1.0 / 2 + x * (1.0 / 6 + x * (1.0 / 24 + x * (1.0 / 120 + x * (1.0 / 720))))));
    const auto ni = static_cast<std::int64_t>(n);
    const double t = exp2_neg32[ni & 31];
    const auto bits = static_cast<std::uint64_t>(1023 - (ni >> 5)) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return (t + t * q) * scale;
}

// Reduced Boys values of the kernels of total angular momentum 3 and 4:
// G_m = (-rho)^m F_m(T) pref sqrt(s), m = 0 ... 3 (and 4 when kmax = 4).
// pref may be overwritten (with pref*sqrt(s) below T = 37.69).
inline void numfit(double T, double& pref, double s, double rho, double& g0, double& g1, double& g2,
                   double& g3, double& g4, std::int64_t kmax) {
    if (T >= 37.69) {
        g0 = pref * sqrt_pos(1.570796326794896 * s / (2 * T));
        double d = -rho / (2 * T);
        g1 = d * g0;
        g2 = 3 * d * g1;
        g3 = 5 * d * g2;
        if (kmax == 4) g4 = 7 * d * g3;
        return;
    }
    pref *= sqrt_pos(s);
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
