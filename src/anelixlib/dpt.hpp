#pragma once
// Direct perturbation theory: the leading-order (c^-2) scalar relativistic energy correction of the
// Hartree-Fock orbitals read, closed shell, unrestricted or restricted open-shell, as the
// reorthonormalisation term tr(W T), the pVp term tr(D P) and the two-electron pgp term
// 1/2 sum_s tr(D_s G_s), each printed times 1/(4 c^2). W is the energy-weighted density: -2 sum_i n_i e_i
// c_i c_i^T from the orbital energies of a closed-shell or unrestricted run, -2 (Da Fa Da + Db Fb Db) from
// the spin Fock matrices of the density of a restricted open-shell one; P_mn = <grad m| V |grad n>, G the
// Fock-type matrix of the pgp integrals. All traces run over the Cartesian functions of the basis.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "calculation/calculation.hpp"

namespace qx {

// The three sums in hartree, before the factor 1/(4 c^2).
struct dpt_energies {
    double pvp = 0.0, pgp = 0.0, reorth = 0.0;
};

// 1/(4 c^2) with c = 137.035999074.
inline constexpr double dpt_factor = 1.3312838632051194e-5;

struct dpt_input {
    bool uhf = false;             // $uhf: alpha and beta orbitals
    bool restricted_open = false; // open shells of a restricted run ($rohf, $roothaan)
    bool high_spin = true;        // the restricted run's couplings are the high-spin ones
    bool finnuc = false;          // Gaussian nuclear charge distributions in V
    std::int64_t nprocs = 1;      // processes of the run
    double thrint = 1.0e-12;      // integral neglect threshold of the Fock build
};

// P over the Cartesian functions (square, column-major): sum_x <d_x m| V |d_x n> with V the attraction of
// the nuclei (Gaussian charges when finnuc). log receives the finite-nucleus protocol.
std::vector<double> pvp_cartesian(const calculation& c, bool finnuc, std::ostream& log);

// The three sums from the Cartesian densities: da alone for a closed-shell run (the total density), da and
// db (alpha, beta) for an unrestricted or restricted open-shell one; w the energy-weighted density.
dpt_energies dpthf(const calculation& c, const std::vector<double>& da, const std::vector<double>& db,
                   const std::vector<double>& w, const dpt_input& in, std::ostream& log);

// The entry after the property analysis: stops with "dptdrv not parallelized" for more than one process;
// prints the table on out. Restricted open-shell orbitals give the alpha and beta densities of their one
// set of orbitals and W from the spin Fock matrices of these densities (core Hamiltonian and Hartree-Fock
// two-electron terms), the same for every choice of canonical orbitals of their shells; their orbital
// energies are not used.
dpt_energies dptdrv(const calculation& c, const dpt_input& in, std::ostream& out);

// The table, values times 1/(4 c^2), Total the sum of the unrounded scaled terms; method: 8 characters.
void dptprt(const dpt_energies& e, const std::string& method, std::ostream& out);

} // namespace qx
