#pragma once
// Potential integrals of a list of point charges over one primitive pair of Cartesian Gaussian shells:
// closed forms for s to f shells (Boys values, then a transfer from the product centre to the shell
// centres), the Rys route for any angular momentum, and the route for charges spread as Gaussians.
#include <array>
#include <cstdint>

namespace qx {

struct vspdf_pair {
    int la = 0, lb = 0; // angular momenta; the closed forms need la >= lb
    double p = 1.0;     // alpha + beta
    std::array<double, 3> P{}, A{}, B{};
    double Q = 1.0;   // pair factor (contraction, Gaussian product factor / p, sign)
    double thr = 0.0; // a point is skipped when thr > |q f|
    bool same_centre = false, same_shell = false;
    int layout = 1;      // 1: second shell fastest for the unequal-type kernels, else first shell fastest
    bool finite = false; // charges spread as normalised Gaussians of the exponents eta
};

// Buffers and component-pair lists of the general routes: block of root r at r * jblk; the x factor of
// pair n at ixl[n] (counted from 1 within a block), likewise y, z.
struct vspdf_general {
    std::int64_t ldb = 0, jblk = 0, nroots = 0, npair = 0;
    const std::int64_t *ixl = nullptr, *iyl = nullptr, *izl = nullptr;
    double *ix = nullptr, *iy = nullptr, *iz = nullptr;
};

// Adds sum_k q_k Q p <a| 1/|r - C_k| |b> (over the product Gaussian exp(-p |r - P|^2)) into out; points
// hold x, y, z, q each; eta one exponent per point (finite route only). aux holds 84 reals.
void vspdf(const vspdf_pair& pr, const double* points, std::int64_t npts, const double* eta, double* out,
           double* aux, const vspdf_general& g);

// F_0 and F_1 of the closed-form s-s and p-s kernels: the fitted rows below T = 32 (33), asymptotic above.
double vcl_f0(double t);
void vcl_f01(double t, double& f0, double& f1);

} // namespace qx
