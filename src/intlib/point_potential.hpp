#pragma once
// The Rys-quadrature route of the point-potential integrals: one-dimensional factors per Rys root from
// Gauss-Hermite sums, for any angular momentum the work arrays hold.
#include <cstdint>

#include "intlib/gauss_hermite.hpp"
#include "intlib/oneint_kernels.hpp"

namespace qx {

// Fills one Rys-root block of the one-dimensional factor tables: for i < na, j < nb,
// I(o + (i+1) ldb + j + 1) (counted from 1) = sum_k g_k (u_k - a')^i (u_k - b')^j with u_k = p' + s h_k,
// the z factors times wz; the rule has (na + nb)/2 points.
void vint_0(double* ix, double* iy, double* iz, std::int64_t o, std::int64_t ldb, std::int64_t na,
            std::int64_t nb, const double pp[3], double wz, double s, const double ap[3], const double bp[3],
            const hermite_table& gh);

// One point C with prefactor pref: for each of nroots Rys roots r of T = p |C - P|^2 the block of root r at
// offset r * jblk (jblk >= (la + 1) ldb) of ix, iy, iz, z factors carrying -pref w_r; the integral of a
// component pair is then (2 pi / p)(K / pi^(3/2)) times the sum over roots of Ix Iy Iz with the caller's
// pair factor K (and the opposite sign).
void vint(double pref, const double c[3], double p, std::int64_t ldb, std::int64_t jblk, int la, int lb,
          const double pcen[3], double* ix, double* iy, double* iz, const double a[3], const double b[3],
          std::int64_t nroots, const hermite_table& gh);

// A whole contracted block of sum_k q_k <a| 1/|r - C_k| |b> (point charges) by the Rys route; added to out.
void rys_potential_block(const shell& a, const shell& b, const charge_site* sites, std::int64_t nsites,
                         double* out);

} // namespace qx
