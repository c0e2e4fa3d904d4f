#pragma once
// Boys-function values of the two-electron engines.
#include <cstdint>

namespace qx::eri {

// out[m] = f * sqrt(s) * F_m(T), m = 0 ... mmax (mmax <= 48), T >= 0.
void fnboys(double T, double f, double s, double* out, std::int64_t mmax);
// out[m] = f * F_m(T), m = 0 ... mmax (mmax <= 48), T >= 0.
void fnboys_v(double T, double f, double* out, std::int64_t mmax);

// Reduced Boys values of the kernels of total angular momentum 3 and 4:
// G_m = (-rho)^m F_m(T) pref sqrt(s), m = 0 ... 3 (and 4 when kmax = 4).
// pref may be overwritten (with pref*sqrt(s) below T = 37.69).
void numfit(double T, double& pref, double s, double rho, double& g0, double& g1, double& g2, double& g3,
            double& g4, std::int64_t kmax);

// Fitted polynomial tables (generated offline, see tools/gen_eri_boys.cpp).
double fit_f0(double T); // 0 <= T < 37.7, row by the 42-entry index table
void fit_f0_f1(double T, double& f0, double& f1);
void fit_small_f2_exp(double T, double& f2, double& e); // 0 <= T <= 4.1
void fit_small_f4_exp(double T, double& f4, double& e); // 0 <= T <= 4.1

} // namespace qx::eri
