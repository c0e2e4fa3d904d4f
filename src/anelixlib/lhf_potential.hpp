#pragma once
// The exact-exchange potential of the LHF method on a batch of points for one spin case: row 1 the Slater
// part, blended per point from the basis-set, numerical and (in its place) numerical value by the point's
// Slater region; row 2 the correction part from the correction-term elements over the occupied orbitals.
#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "anelixlib/lhf_init.hpp"
#include "anelixlib/lhf_input.hpp"
#include "utilmod/shells.hpp"

namespace qx {

// Numerator of the Slater potential at the listed points (numbers from 1 into points, 3 x npts):
// numerator(N) = -sum_{mu nu} Q_mu Q_nu V_mu,nu(r_N), Q = P~ chi, P~ the packed matrix d with its diagonal
// divided by diag_div and its off-diagonal elements by off_div, V the Coulomb potentials of the function
// pairs at the point. Added to numerator (one entry per point). V is summed over primitive pairs: a pair
// with a b |A - B|^2 / (a + b) above 25 is left out, and so is a (point, pair) combination whose prefactor
// times the largest pair product of its shell pair is below 1e-50. The counts say how many combinations
// there were and how many were integrated.
struct slater_counts {
    std::int64_t candidates = 0, computed = 0;
    std::int64_t factor_calls = 0; // one-dimensional factor sets: roots x (l_a + 1) x (l_b + 1) per pair
};
slater_counts slater_numerator(std::span<const double> d, double off_div, double diag_div,
                               std::span<const std::int64_t> list, std::span<const double> points,
                               std::span<double> numerator, const basis_view& view);

// GRINTS_SLATB: slater_numerator into numerator, which is zeroed first (all of it, listed points or not),
// with its protocol at print level 0 or more: the point count, the share of
// (point, primitive pair) combinations integrated and the times; at every level the thread count when more
// than one.
void grints_slatb(std::span<const double> d, double off_div, double diag_div,
                  std::span<const std::int64_t> list, std::span<const double> points,
                  std::span<double> numerator, const basis_view& view, std::int64_t print, std::ostream& out);

// PNTSLAASY2: the Slater numerator and the density sum_i w_i phi_i^2 at one point from the orbital values
// phi (norb) and their coefficients m (leading dimension ld): Q_mu = sum_i w_i phi_i m(mu, i). Incremental:
// start minus the contribution of the change from the previous set (m_old, phi_old), rho_old as well.
// The primitive pairs are those of slater_numerator; a (point, pair) combination is left out when its
// prefactor times the largest pair product divided by rho is below 1e-50, or, incrementally, when its
// prefactor times the largest change of the divided products (old / rho_old - new / rho) is below
// threshold. factor_calls grows by the one-dimensional factor sets of the integrated pairs.
struct slater_point {
    double numerator = 0.0, rho = 0.0, rho_old = 0.0;
};
slater_point pntslaasy2(std::span<const double> m, std::span<const double> m_old, std::span<const double> phi,
                        std::span<const double> phi_old, std::int64_t norb, std::int64_t ld,
                        const double point[3], double start, std::span<const double> w, double threshold,
                        bool incremental, const basis_view& view, std::int64_t& factor_calls);

struct lhf_branch_input {
    const basis_view* view = nullptr;     // Cartesian functions
    std::span<const double> coords;       // atoms, 3 x natoms (bohr)
    std::span<const double> charges;      // natoms
    std::span<const double> radius;       // atomic radius per element (entry Z - 1)
    std::span<const double> dens_spin;    // packed density of the spin (whole density for one spin set),
                                          // off-diagonal elements carrying both orders
    std::span<const double> slater_basis; // packed matrix of the basis-set Slater part
    std::span<const double> mo;           // MO coefficients of the spin, nbf rows, irrep by irrep
    std::span<const std::int64_t> nocc_s, nmopi, ndeg;
    std::string control; // for the $correction groups
    std::int64_t nspin = 1;
};

// The LHF branch: result (2 x npts) is written for spin case 0, 1 or 2; counter 1 prints the progress lines.
// Quotients by a density at or below 1e-100 give 0.
void lhf_potential(const type_lhf& lhf, const type_lhfspin& rec, const lhf_branch_input& in,
                   std::span<const double> points, std::int64_t spin_case, std::span<double> result,
                   std::int64_t counter, std::ostream& out);

} // namespace qx
