#pragma once
// The exchange-correlation potential of the $pointval quantity xc. setup_xcpot takes the functional from
// the functional line of $dft through the catalogue; get_xcpot evaluates it on a batch of points for one
// spin case, two rows per point whose sum is the potential:
//   - a local functional: row 1 the density derivative of the energy density, row 2 zero;
//   - a gradient-corrected functional (hybrids: their semi-local part): row 1 the density derivative, row 2
//     minus the divergence of the gradient derivative, differentiated numerically from the dispatcher's
//     outputs on a five-point stencil (step 1e-6 bohr) along each axis, with a check of the numerical
//     density derivatives against the analytic ones;
//   - functional number 60: the expansion of the potential in Gaussian electrostatic potentials read from
//     "oepcVx.dat" ("oepcVxa.dat", "oepcVxb.dat" for the alpha and beta spin cases).
// Densities are packed lower triangles over the Cartesian functions of the basis view (off-diagonal
// elements carrying both orders of their pair): the total density and, with two spin sets, the spin
// density (alpha minus beta). Spin case 0: one spin set; 1 alpha, 2 beta (two spin sets).
// Nothing is kept between calls: no stencil or one-point storage is shared.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "anelixlib/lhf_potential.hpp"
#include "dftlib/dftpar.hpp"
#include "utilmod/shells.hpp"
#include "utilmod/sys_struct.hpp"

namespace qx {

// The functional of the plot: number, type switches and route as the catalogue left them in par, and the
// mixing settings of a user-defined functional (par.hybx, par.hybc, par.hybnlx, par.hybnlc, par.hybhfx).
struct xc_functional {
    dftpar par;
};

// The occupied orbitals per irrep and spin: nocc(i, s) counts the orbitals of irrep i with occupation
// above 1.0e-6; occ holds the nmo occupations of spin 1, then those of spin 2. Column-major (nirrep, nspin).
std::vector<std::int64_t> count_occupied(std::span<const double> occ, std::span<const std::int64_t> nmopi,
                                         std::int64_t nspin);

// The localized Hartree-Fock potential (functional number 50): its settings, the per-spin records and what
// each spin's evaluation reads (closed shell or alpha first, beta second).
struct xc_lhf {
    type_lhf lhf;
    std::array<type_lhfspin, 2> spins;
    std::array<lhf_branch_input, 2> data;
    std::vector<std::int64_t> nocc; // occupied orbitals per irrep and spin, from count_occupied
};

// What the set-up needs for the LHF functional: the orbitals (their nocc is not read: the set-up counts
// the occupied orbitals itself), the atoms, and the state it fills.
struct xc_lhf_setup {
    lhf_orbitals orb;
    lhf_atoms atoms;
    xc_lhf* state = nullptr;
};

// SETUP_XCPOT: scans the control file (read on unit, which the caller has reserved) up to its $end for
// $dft groups and hands every group line that contains "functional" and no "#" to the catalogue (the text
// behind the first "functional", 25 characters); the last decides. A file that ends before $end or cannot
// be read stops the run; without a functional, and for a meta-GGA or local-hybrid one, the potential stays
// zero and a warning says so. For the LHF functional the occupied orbitals are counted, $lhf is read from
// the control file opened again on unit, and the per-spin records are initialised (setup_lhf); without
// lhf the run stops, since there are no orbitals to build the potential from.
void setup_xcpot(std::int64_t unit, const std::string& control, xc_functional& f, std::ostream& out,
                 const xc_lhf_setup* lhf = nullptr);

// The LHF part of the set-up: $lhf from the control file open on unit (a correlation functional there
// adds its type switches to f), then the HOMOs and A-matrix sizes of each spin. The caller fills s.data.
void setup_lhf(std::int64_t unit, const lhf_orbitals& orb, const lhf_atoms& atoms, xc_lhf& s,
               xc_functional& f, std::ostream& out);

// What a batch needs besides the points: the basis, the atoms, the density matrices (ld apart) and the
// dispatcher mode (1: the dispatchers take the densities at a quarter; the inputs are pre-scaled so that
// the same density is evaluated in every mode).
struct xc_batch_input {
    const basis_view* view = nullptr;
    const structure* mol = nullptr;
    std::span<const double> dens; // nspin matrices, ld apart
    std::int64_t ld = 0;
    std::int64_t nspin = 1;
    std::int64_t idens = 0;
    const xc_lhf* lhf = nullptr; // functional number 50 only
};

// GET_XCPOT: result (2 x npts) for points (3 x npts, bohr) and spin case. counter is 1 on the first batch,
// which alone prints the banner.
void get_xcpot(const xc_functional& f, const xc_batch_input& in, std::span<const double> points,
               std::int64_t spin_case, std::span<double> result, std::int64_t counter, std::ostream& out);

// The comparison of numerical and analytic density derivatives along one axis from the stencil values
// (centre, +h, -h, +2h, -2h): rho the densities, g the axis component of the half gradient, hess the
// second derivative of the density along the axis at the centre. Warns when a deviation exceeds 1.0e-4
// relative and 1.0e-6 absolute, in either direction.
struct derivative_check {
    double d1, n1, a1, d2, n2, a2;
};
derivative_check check_density_derivatives(const double rho[5], const double g[5], double hess,
                                           std::ostream& out);

// NUMGRAD: the gradient-corrected step for one point with weight w: result[0] the density term, result[1]
// the divergence term. At print level 1 or more two lines per axis go to the debug file of the spin case
// ("numgrad.9000", "numgrad.9001", "numgrad.9002", appended).
void numgrad(const xc_functional& f, const xc_batch_input& in, const double point[3], std::int64_t spin_case,
             double w, double result[2], std::int64_t print_level, std::ostream& out);

} // namespace qx
