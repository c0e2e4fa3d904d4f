#pragma once
// Coulomb potentials of Cartesian Gaussians at points, in closed form from Boys function values. The
// polynomial part is not expanded term by term: per Cartesian direction the moments of the Gaussian are
// evaluated by a three-term recursion at the (L+1)-th roots of unity, the Boys values are transformed onto
// the same roots, and a discrete Fourier sum over the roots yields the potential
//     V(R) = integral (x - A_x)^l (y - A_y)^m (z - A_z)^n exp(-alpha |r - A|^2) / |r - R| d^3r
//          = (2 pi / alpha) sum_j c_j F_j(alpha |R - A|^2).
// Only the roots 0..h, h = (L + 1) / 2, are used; conjugate pairs enter with weight 2.
#include <complex>
#include <cstdint>
#include <span>

namespace qx {

using cplx = std::complex<double>;

// The Cartesian exponents (powers of x, y, z) of the combined component index i = 1..35 (s to g, in the
// program's Cartesian order). Returns false for an index outside 1..35.
bool fill_lmn(std::int64_t i, std::int64_t& l, std::int64_t& m, std::int64_t& n);

// omega_k = exp(2 pi i k / (L + 1)), k = 0..L, by repeated multiplication (omega must hold L + 1 values).
void tab_cexp_km(std::int64_t L, cplx* omega);

// The moment polynomials M(k, w, direction) at u = omega_w, k = 0..L, w = 0..h, for the three directions
// with shifts a and factors d and Gaussian exponent p; M is dimensioned (0:kdim, 0:wdim, 3), work
// (0:L, 0:h) receives the recursion factors k (1 - omega_w) / (2p).
void tab_fkj_d0(std::int64_t L, double p, const double a[3], const double d[3], const cplx* omega, cplx* M,
                std::int64_t kdim, std::int64_t wdim, cplx* work);

// F_0..F_L(p D2) into F (L + 1 values) and the transformed Boys values B_0..B_h with the prefactor
// exp(-X) 2 pi / p.
void tab_geni_00_k(std::int64_t L, double p, double X, double D2, const cplx* omega, cplx* B, double* F);

// B_w = 1/(L+1) sum_j F_j conj(omega_(w j mod (L+1))), w = 0..h, from given F_0..F_L.
void f_k(std::int64_t L, const double* F, const cplx* omega, cplx* B);

// Adds the potential of the Cartesian Gaussian with centre A, exponent alpha and powers l, m, n at each of
// the npts points R (3 x npts) to out. Powers outside l + m + n <= 10 stop the run.
void gausspot_f(const double A[3], double alpha, std::int64_t l, std::int64_t m, std::int64_t n,
                std::int64_t npts, std::span<const double> R, std::span<double> out);

} // namespace qx
