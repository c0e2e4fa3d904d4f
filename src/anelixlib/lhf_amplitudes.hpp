#pragma once
// Cartesian monomials of a displacement and bilinear forms of the basis functions at points, as the LHF
// potential needs them for its correction part and its basis-set Slater part.
#include <cstdint>
#include <span>

#include "utilmod/shells.hpp"

namespace qx {

// The capacity of a monomial table (all monomials up to degree 10); entry 1 holds 1.
inline constexpr std::int64_t lhf_monomials = 286;

// POWSET: monomials of the levels 1..n-1 of (x, y, z) into table[0..] (table entry 2 onward of a table
// whose entry 1 is the caller's 1.0), in the program's Cartesian order. Levels above 5 stop the run: the
// tables beyond them would otherwise keep stale monomials.
void powset(std::int64_t n, double x, double y, double z, double* table);

// XAMPDEN at npts points (3 x npts) over the Cartesian functions of view (nbf of them):
//   a = b = 0: sum_ij phi_j M(j, i) psi_i  (phi from c1, psi from c2, norb columns each; M norb x norb);
//   a, b >= 1: phi_a psi_b;
//   otherwise: sum_{mu >= nu} D(mu(mu-1)/2 + nu) chi_mu chi_nu (off-diagonal elements taken once).
// result receives one value per point; chi (nbf) is overwritten with the values at the last point.
void xampden(std::span<const double> c1, std::span<const double> c2, std::int64_t a, std::int64_t b,
             std::span<const double> m, std::span<const double> d, std::span<double> chi, std::int64_t norb,
             std::int64_t nbf, std::span<const double> points, std::span<double> result,
             const basis_view& view);

} // namespace qx
