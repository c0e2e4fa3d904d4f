#pragma once
// The COSMO operator of the screening charges in the AO basis: F_mu,nu += fepsi sum_k q_k
// (-<mu| 1/|r - s_k| |nu>), the same for both spins; in a numerical-frequency step the charges are
// q_fix + (q - q_fix) fn2 / fepsi.
#include "cosmolib/cosmo_module.hpp"
#include "utilmod/shells.hpp"

#include <cstdint>
#include <vector>

namespace qx::cosmo {

struct dohqmat_input {
    const basis_view* basis = nullptr;
    const double* points = nullptr;  // (3, nps) bohr
    const double* charges = nullptr; // nps
    std::int64_t nps = 0;
    double fepsi = 1.0;
    double lambda = 2.3;                    // screening limit 2.3 + t
    const std::int64_t* rowoff = nullptr;   // packed Cartesian AO triangle, element (mu, nu) at rowoff[mu-1] + nu
    std::int64_t weight_code = 3;           // 0: the diagonal of a shell with itself is halved
};

// Adds the operator of one charge vector into the packed Cartesian AO triangle hqcao.
void dohqmat(const dohqmat_input& in, double* hqcao);

// One shell pair (outer w, inner u, from 1) for several charge columns (q nps x ncol, column c into
// hqcao + c * ldh).
void ijcos_sim(const dohqmat_input& in, std::int64_t w, std::int64_t u, const double* q, std::int64_t ncol,
               double* hqcao, std::int64_t ldh);

// The charges of this iteration (q, or the frequency-step charges) into the packed Cartesian AO triangle
// of each spin (nspin consecutive triangles of ntri values): hqcao is resized and overwritten.
void sf_update(const cosmo_module::cosmo_data& s, const cosmo_module::cosmo_arrays& a, const basis_view& basis,
               const std::int64_t* rowoff, std::int64_t ntri, std::int64_t nspin, double t,
               std::vector<double>& hqcao, bool timing = false);

} // namespace qx::cosmo
